/*
 * Runs in.tftpd as a child process on a port of a given address, with a new folder under /tmp as
 * its root. Start checks that the server can work here, picks a port, forks and then waits until
 * the port is taken; when it returns 0, the reason is in notHere_ (the environment does not allow
 * it) or problem_ (something failed). ReadReceived reads from the folder, so call it before Stop,
 * which ends the child and deletes the folder.
 */
#include "tftpd_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "loopback.h"

namespace {
const char* const TftpdPath = "/usr/sbin/in.tftpd";
}

namespace {

// The initial user namespace maps all IDs onto themselves, which reads as "0 0 4294967295"; any
// other first line means root here is not the real root.
bool InsideUserNamespace()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned inside = 0, outside = 0, count = 0;
    if (!(map >> inside >> outside >> count)) return false;
    return !(inside == 0 && outside == 0 && count == 4294967295u);
}

bool HasIpv4BeyondLoopback()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return true;   // cannot tell: let in.tftpd try
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        found = (ntohl(address->sin_addr.s_addr) >> 24) != 127;
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

std::string WhyTftpdCannotRunHere()
{
    if (geteuid() != 0 || InsideUserNamespace())
        return "in.tftpd needs the real root (it changes its root folder and user); run the tests as root "
               "to include it";
    if (!HasIpv4BeyondLoopback())
        return "this network namespace has only loopback addresses, where in.tftpd's address lookup "
               "(AI_ADDRCONFIG) finds no IPv4; give lo a second address (ip addr add 10.254.254.254/32 dev lo, "
               "as scripts/test does) to include it";
    return {};
}

CTftpdServer::~CTftpdServer() { Stop(); }

int CTftpdServer::Start(const std::string& address, bool allowCreate)
{
    notHere_ = WhyTftpdCannotRunHere();
    problem_.clear();
    if (!notHere_.empty()) return 0;
    if (access(TftpdPath, X_OK) != 0) {
        problem_ = std::string(TftpdPath) + " is missing (./scripts/setup installs tftpd-hpa)";
        return 0;
    }
    char pattern[] = "/tmp/kestrune_tftpd_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        problem_ = "cannot make a folder for in.tftpd in /tmp";
        return 0;
    }
    folder_ = pattern;
    // The server drops to "nobody" and must create files here.
    chmod(folder_.c_str(), 0777);
    address_ = address;

    // A free port on our own address: bind, note it, let it go.
    int probe = BindUdp(address, 0, &port_);
    if (probe < 0) {
        problem_ = "cannot bind a UDP port on " + address;
        return 0;
    }
    close(probe);

    std::string listen = address + ":" + std::to_string(port_);
    // Set before the fork, so that the early return after a failed fork already has its reason.
    problem_ = "in.tftpd did not start on " + listen;
    pid_ = fork();
    if (pid_ < 0) return 0;
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        if (allowCreate)
            execl(TftpdPath, TftpdPath, "--foreground", "--address", listen.c_str(), "--create", "--secure",
                  folder_.c_str(), static_cast<char*>(nullptr));
        else
            execl(TftpdPath, TftpdPath, "--foreground", "--address", listen.c_str(), "--secure", folder_.c_str(),
                  static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit leaves out the exit handlers and stream buffers
        // copied from the test process, which exit would run and flush a second time.
        _exit(127);
    }

    // Ready once its port is taken.
    for (int i = 0; i < 500; ++i) {
        // A bind that fails means the server holds the port. One that succeeds must be undone at
        // once to leave the port free for it; 500 rounds of 10 ms make the 5 s.
        int fd = BindUdp(address, port_);
        if (fd < 0) {
            problem_.clear();
            return 1;
        }
        close(fd);
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has reaped the child, so its ID may be given to another process; Stop must
            // not signal it.
            pid_ = -1;
            problem_ = "in.tftpd exited at once on " + listen + " (its reason is in the system log)";
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    problem_ = "in.tftpd did not take " + listen + " within 5 s";
    return 0;
}

void CTftpdServer::Stop()
{
    // The check matters: kill with -1 would signal every process it may reach. Waiting for the
    // child also makes sure that it writes nothing more while the folder is deleted.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

bool CTftpdServer::ReadReceived(const std::string& name, std::vector<uint8_t>* bytes) const
{
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
