// A subscriber of the test's own: collects every message on a topic filter.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

struct CollectedMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

class CMqttCollector {
public:
    ~CMqttCollector();
    // clientId: a persistent session of that name (the broker keeps its
    // subscription and queues for it while it is away); empty: a clean one.
    bool Start(const std::string& host, int port, const std::string& filter, const std::string& clientId = "");
    void Stop();
    // Waits up to timeoutMs for a message that satisfies the test.
    bool WaitFor(const std::function<bool(const CollectedMessage&)>& test, int timeoutMs);
    std::vector<CollectedMessage> Messages();

private:
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    mosquitto* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<CollectedMessage> messages_;
};
