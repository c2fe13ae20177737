// Where and how a program publishes to the line's MQTT broker: the options
// kestrune-monitor and kestrune-cli share, and the topics they publish on.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct MqttUrl {
    bool tls = false;  // mqtts://
    std::string host;
    int port = 0;
};

constexpr int MqttDefaultPort = 1883;
constexpr int MqttDefaultTlsPort = 8883;

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]. 1, or 0 with the reason.
int ParseMqttUrl(const std::string& text, MqttUrl& url, std::string& error);

struct MqttCredentials {
    std::string user;
    std::string password;
};

// A credentials file: the user name on its first line, the password on its
// second (LF or CR LF). Never from the command line, where `ps` shows it to
// every user. 1, or 0 with the reason naming the file.
int ReadMqttCredentials(const std::string& path, MqttCredentials& credentials, std::string& error);

struct MqttSettings {
    std::string url;  // empty: no broker
    std::string line = "default";
    std::string hostId;  // empty: this machine's host name
    std::string caFile;
    std::string credentialsFile;
    bool insecure = false;  // allow a password over plain mqtt://
};

// Takes one of --mqtt URL, --line NAME, --host-id ID, --cafile FILE,
// --credentials FILE, --insecure (also as --name=value) at arguments[i],
// advancing i past its value. 1 taken, 0 not one of them, -1 with the reason.
int TakeMqttOption(const std::vector<std::string>& arguments, size_t& i, MqttSettings& settings, std::string& error);

// The help lines of the options beside --mqtt, for a program's --help.
const char* MqttOptionsHelp();

struct MqttTarget {
    MqttUrl url;
    MqttCredentials credentials;
    bool haveCredentials = false;
    std::string caFile;
    std::string topicBase;  // kestrune/<line>/<host>
};

// Checks the settings as a whole (a password over plain mqtt:// needs
// --insecure; a line or host name must be one topic level) and reads the
// credentials. 1, or 0 with the reason.
int ResolveMqttSettings(const MqttSettings& settings, MqttTarget& target, std::string& error);

// kestrune/<line>/<host>/station/NN
std::string StationTopic(const std::string& topicBase, int station);
