/*
 * Turns command line options into a checked MqttTarget. TakeMqttOption collects raw values into
 * MqttSettings one argument at a time; ResolveMqttSettings then parses the URL, builds the topic
 * base from line and host, and reads the credentials file. Each step reports failure through its
 * return value and an error text, and a target from a failed call may be half filled, so it must
 * not be used. StationTopic adds the station level that the publishing classes build on.
 */
#include "app/mqtt/mqtt_settings.h"
#include "platform/file_system.h"
#include "platform/process_identity.h"

#include <cstdio>
#include <limits.h>
#include <mosquitto.h>
#include <sstream>

#include "platform/control_characters.h"
#include "platform/regular_file.h"

namespace {

// A topic level (and the part of the client id it makes) is at most this long.
constexpr std::size_t TopicLevelMaxBytes = 64;
// A credentials file is a user name line and a password line.
constexpr std::size_t CredentialsFileMaxBytes = 4096;

// Why text cannot be one topic level, or empty when it can: not empty, none of
// the characters MQTT gives a meaning, and text the broker takes (UTF-8
// without control characters).
std::string TopicLevelProblem(const std::string& text)
{
    if (text.empty()) return "it is empty";
    if (text.size() > TopicLevelMaxBytes) return "it is longer than " + std::to_string(TopicLevelMaxBytes) + " bytes";
    for (unsigned char c : text) {
        if (c == '/' || c == '+' || c == '#') return "it holds '/', '+' or '#', which MQTT gives a meaning";
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
    }
    // The loop above lets bytes from 0x80 up pass; this call decides whether they form valid
    // UTF-8.
    if (mosquitto_validate_utf8(text.c_str(), int(text.size())) != MOSQ_ERR_SUCCESS) return "it is not valid UTF-8";
    return std::string();
}

std::string StripLineEnd(std::string text)
{
    // std::getline has already removed the LF, so in a CR LF file only the CR is left. Without
    // this it would become part of the user name or password.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace

int ParseMqttUrl(const std::string& text, MqttUrl& url, std::string& error)
{
    // Old values are cleared first. After a failure the host is empty, though tls and port may
    // already be set.
    url = MqttUrl{};
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
        url.port = MqttDefaultPort;
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        url.tls = true;
        url.port = MqttDefaultTlsPort;
    } else {
        error = "broker address " + text + " is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]";
        return 0;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        char* end = nullptr;
        const long value = std::strtol(port.c_str(), &end, 10);
        // The check on *end refuses digits followed by other text, such as 18x3, where strtol
        // stops at the x.
        if (port.empty() || *end != '\0' || value < 1 || value > 65535) {
            error = "broker address " + text + ": the port is not a number from 1 to 65535";
            return 0;
        }
        url.port = int(value);
        rest = rest.substr(0, colon);
    }
    // Refusing '/', '?' and '#' keeps paths and queries out of the host, and '@' keeps out a user
    // name written into the URL.
    if (rest.empty() || rest.find_first_of("/@?#") != std::string::npos) {
        error = "broker address " + text + ": no host name";
        return 0;
    }
    url.host = rest;
    return 1;
}

int ReadMqttCredentials(const std::string& path, MqttCredentials& credentials, std::string& error)
{
    credentials = MqttCredentials{};
    std::string text;
    std::string reason;
    switch (ReadSmallRegularFile(path, CredentialsFileMaxBytes, text, reason)) {
    case SmallFileRead::Read: break;
    case SmallFileRead::Unreadable: error = "credentials file " + path + " cannot be read: " + reason; return 0;
    case SmallFileRead::TooLarge:
        error = "credentials file " + path + " is larger than " + std::to_string(CredentialsFileMaxBytes) +
                " bytes: it holds a user name line and a password line";
        return 0;
    }
    std::istringstream lines(text);
    std::string user;
    std::string password;
    // A missing second line leaves the password empty, which is accepted; only the user name is
    // required. Lines after the second are ignored.
    std::getline(lines, user);
    std::getline(lines, password);
    credentials.user = StripLineEnd(user);
    credentials.password = StripLineEnd(password);
    if (credentials.user.empty()) {
        error = "credentials file " + path + ": the first line (the user name) is empty";
        return 0;
    }
    // Only a warning: the credentials are still used.
    if (ReadableByOthers(path))
        std::fprintf(stderr, "Warning: credentials file %s can be read by other users (chmod 600 it)\n", path.c_str());
    return 1;
}

int TakeMqttOption(const std::vector<std::string>& arguments, size_t& i, MqttSettings& settings, std::string& error)
{
    const std::string& arg = arguments[i];
    const size_t equals = arg.find('=');
    // Without '=' the find gives npos and substr returns the whole argument. The split is at the
    // first '=', so --credentials=a=b gives the value a=b.
    const std::string name = arg.substr(0, equals);
    if (name == "--insecure") {
        if (equals != std::string::npos) {
            error = "--insecure takes no value";
            return -1;
        }
        settings.insecure = true;
        return 1;
    }
    std::string* field = nullptr;
    if (name == "--mqtt")
        field = &settings.url;
    else if (name == "--line")
        field = &settings.line;
    else if (name == "--host-id")
        field = &settings.hostId;
    else if (name == "--cafile")
        field = &settings.caFile;
    else if (name == "--credentials")
        field = &settings.credentialsFile;
    // Returns before i or settings are touched, so the caller can try the argument as one of its
    // own options.
    if (!field) return 0;
    std::string value;
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
        // i ends on the value, not behind it, so the caller's loop still has to step on. For
        // --line A at index 3, i comes back as 4.
        value = arguments[++i];
    } else {
        error = name + " needs a value";
        return -1;
    }
    // Catches both --line= and an empty separate argument; the setting keeps its former value.
    if (value.empty()) {
        error = name + " needs a value";
        return -1;
    }
    *field = value;
    return 1;
}

const char* MqttOptionsHelp()
{
    return "  --line NAME\n"
           "            the line's name in the topics (default: default)\n"
           "  --host-id ID\n"
           "            this PC's name in the topics (default: the host name)\n"
           "  --cafile FILE\n"
           "            the CA certificate that signed an mqtts:// broker's certificate\n"
           "            (default: the system's trusted certificates)\n"
           "  --credentials FILE\n"
           "            the broker's user name (first line) and password (second line);\n"
           "            never on the command line, where every user can read it\n"
           "  --insecure\n"
           "            allow that password over plain mqtt://\n";
}

int ResolveMqttSettings(const MqttSettings& settings, MqttTarget& target, std::string& error)
{
    // Credentials are read last, so a bad URL or name is reported before the file is opened.
    target = MqttTarget{};
    if (!ParseMqttUrl(settings.url, target.url, error)) return 0;
    std::string host = settings.hostId;
    // The machine's own name goes through the same topic level check as a given one, as it too
    // could hold characters that a topic level must not.
    if (host.empty()) {
        host = HostName();
        if (host.empty()) {
            error = "the host name cannot be read; name this PC with --host-id";
            return 0;
        }
    }
    if (const std::string problem = TopicLevelProblem(settings.line); !problem.empty()) {
        // A control character is one of the reasons to get here, so the name is filtered before it
        // goes into the message.
        error = "--line " + WithoutControlCharacters(settings.line) + ": not a line name, " + problem;
        return 0;
    }
    if (const std::string problem = TopicLevelProblem(host); !problem.empty()) {
        error = "host id " + WithoutControlCharacters(host) + ": not a name for this PC, " + problem +
                (settings.hostId.empty() ? " (name it with --host-id)" : "");
        return 0;
    }
    target.topicBase = "kestrune/" + settings.line + "/" + host;
    target.caFile = settings.caFile;
    // CMqttPublisher::Start uses the CA file only with TLS; refusing it here keeps the option from
    // being ignored silently.
    if (!target.caFile.empty() && !target.url.tls) {
        error = "--cafile goes with an mqtts:// broker";
        return 0;
    }
    if (!settings.credentialsFile.empty()) {
        if (!ReadMqttCredentials(settings.credentialsFile, target.credentials, error)) return 0;
        target.haveCredentials = true;
        if (!target.url.tls && !settings.insecure) {
            error = "refusing to send the password of " + settings.credentialsFile + " over plain " + settings.url +
                    " (anyone on the network could read it): use mqtts://, or --insecure";
            return 0;
        }
    }
    return 1;
}

std::string StationTopic(const std::string& topicBase, int station)
{
    char number[8];
    // Station 3 gives 03 and 12 gives 12. The width is a minimum, so 123 stays 123; the buffer has
    // room for seven characters and snprintf cuts off anything longer.
    std::snprintf(number, sizeof number, "%02d", station);
    return topicBase + "/station/" + number;
}
