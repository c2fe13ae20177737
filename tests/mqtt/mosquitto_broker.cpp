/*
 * Runs a real mosquitto as a child process for a test. Start writes the configuration, and on
 * request a password file and certificates, into the given folder; Launch then starts the broker
 * and returns once its port accepts connections. Folder, address, port and TLS flag are kept as
 * members, so Restart and Url work from them and need a Start before.
 */
#include "mosquitto_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

const char* const BrokerPath = "/usr/sbin/mosquitto";

// Only a TCP connection is tried and closed again, no MQTT is spoken. On loopback a port without a
// listener refuses at once, so polling with this is cheap.
bool Accepts(const std::string& address, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool CMosquittoBroker::Start(const std::string& folder, const std::string& address, int port,
                             const BrokerOptions& options)
{
    folder_ = folder;
    address_ = address;
    port_ = port;
    tls_ = options.tls;
    if (access(BrokerPath, X_OK) != 0) return false;
    // getpwuid gives null for a user id without an entry, hence the fallback.
    const passwd* me = getpwuid(getuid());
    std::ofstream config(folder + "/mosquitto.conf");
    // As root the broker would change to its own user, who cannot read the test's folder.
    config << "user " << (me ? me->pw_name : "root") << "\n"
           << (options.persistence ? "persistence true\npersistence_location " + folder + "/\n"
                                   : std::string("persistence false\n"))
           << "log_dest stderr\n"
           << "listener " << port << " " << address << "\n";
    if (!options.user.empty()) {
        const std::string passwords = folder + "/passwords";
        if (!RunQuietly("mosquitto_passwd -b -c '" + passwords + "' '" + options.user + "' '" + options.password + "'"))
            return false;
        config << "allow_anonymous false\npassword_file " << passwords << "\n";
    } else {
        config << "allow_anonymous true\n";
    }
    // Three steps in a fixed order: a self-signed CA, a server key with its request, and the CA's
    // signature on that request. copy_extensions carries the subjectAltName with the IP address
    // into the certificate; openssl would otherwise leave it out.
    if (options.tls) {
        const std::string f = "'" + folder + "'";
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        if (!RunQuietly("openssl req -x509" + ec + " -days 2 -subj /CN=kestrune-test-ca -keyout " + f +
                        "/ca.key -out " + f + "/ca.crt") ||
            !RunQuietly("openssl req -new" + ec + " -subj /CN=" + address + " -addext subjectAltName=IP:" + address +
                        " -keyout " + f + "/server.key -out " + f + "/server.csr") ||
            !RunQuietly("openssl x509 -req -days 2 -copy_extensions copy -in " + f + "/server.csr -CA " + f +
                        "/ca.crt -CAkey " + f + "/ca.key -CAcreateserial -out " + f + "/server.crt"))
            return false;
        config << "cafile " << folder << "/ca.crt\ncertfile " << folder << "/server.crt\nkeyfile " << folder
               << "/server.key\n";
    }
    // Closing flushes the file, which the broker reads as soon as it is launched.
    config.close();
    return Launch();
}

bool CMosquittoBroker::Restart()
{
    process_.Stop();
    return Launch();
}

bool CMosquittoBroker::Launch()
{
    if (!process_.Start({BrokerPath, "-c", folder_ + "/mosquitto.conf"}, folder_, {}, folder_ + "/broker.log"))
        return false;
    // 500 tries with 10 ms between them give the broker about five seconds. If it exits early, for
    // instance over its configuration, the wait ends at once.
    for (int i = 0; i < 500; ++i) {
        if (Accepts(address_, port_)) return true;
        if (!process_.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string CMosquittoBroker::Url() const
{
    return std::string(tls_ ? "mqtts://" : "mqtt://") + address_ + ":" + std::to_string(port_);
}
