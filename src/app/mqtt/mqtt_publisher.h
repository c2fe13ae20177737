// CMqttPublisher: a connection to the line's broker that never holds up its
// caller. Retained states are kept and sent again after every reconnect, so a
// broker that restarts loses nothing that is retained; events wait in a
// bounded queue while the broker is away and the oldest are dropped (and
// counted) when it fills. The library's own thread does the network work.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "app/mqtt/mqtt_settings.h"

struct mosquitto;

constexpr size_t MqttEventQueueLimit = 1000;
constexpr int MqttKeepAliveSeconds = 10;
constexpr unsigned MqttReconnectFirstSeconds = 1;
constexpr unsigned MqttReconnectLongestSeconds = 30;

class CMqttPublisher {
public:
    CMqttPublisher();
    ~CMqttPublisher();
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    // The last will (sent by the broker when this connection dies) and the
    // retained message that replaces it on each connect; set before Start.
    void SetPresence(const std::string& topic, const std::string& onlinePayload, const std::string& offlinePayload);
    void SetEventQueueLimit(size_t limit) { queueLimit_ = limit; }

    // Starts connecting (in the background; a broker that is not there yet is
    // tried again with back-off, and LastProblem says why). 1, or 0 with the
    // reason when the client itself cannot be set up (bad TLS files, ...).
    [[nodiscard]] int Start(const MqttTarget& target, const std::string& clientId, std::string& error);
    // Sends the offline presence, waits up to timeoutMs for what is in flight, and disconnects.
    void Stop(int timeoutMs = 2000);

    // Retained, QoS 1; the latest payload per topic is sent again on reconnect.
    void PublishState(const std::string& topic, const std::string& payload);
    // Not retained, QoS 1; queued while disconnected.
    void PublishEvent(const std::string& topic, const std::string& payload);

    bool Connected() const { return connected_.load(); }
    uint64_t Dropped() const { return dropped_.load(); }
    // Connections made so far (a reconnect counts).
    uint64_t Connections() const { return connections_.load(); }
    // The broker's or the system's last word on a failed connection, for a status line.
    std::string LastProblem() const;
    // False in a build without an MQTT client library, whose Start always fails.
    static bool InThisBuild();

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void Connected(int rc);
    void Disconnected(int rc);
    // With mutex_ held.
    void SendLocked(const std::string& topic, const std::string& payload, bool retain);

    mosquitto* client_ = nullptr;
    bool started_ = false;
    std::atomic<bool> connected_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> connections_{0};
    std::atomic<int> inFlight_{0};  // published, not yet acknowledged
    size_t queueLimit_ = MqttEventQueueLimit;
    std::string presenceTopic_;
    std::string onlinePayload_;
    std::string offlinePayload_;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> retained_;
    std::deque<std::pair<std::string, std::string>> queue_;
    std::string lastProblem_;
};
