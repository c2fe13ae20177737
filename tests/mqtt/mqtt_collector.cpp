/*
 * Collects messages on the network thread that libmosquitto runs and lets the test thread wait for
 * them. OnMessage appends a copy under the mutex and wakes WaitFor, which looks through everything
 * collected so far, so a message that came before the call counts too.
 */
#include "mqtt_collector.h"

#include <mosquitto.h>

#include <chrono>
#include <thread>

CMqttCollector::~CMqttCollector() { Stop(); }

bool CMqttCollector::Start(const std::string& host, int port, const std::string& filter, const std::string& clientId)
{
    mosquitto_lib_init();
    // An empty id becomes null, which the library accepts only with a clean session.
    client_ = mosquitto_new(clientId.empty() ? nullptr : clientId.c_str(), clientId.empty(), this);
    if (!client_) return false;
    mosquitto_message_callback_set(client_, &CMqttCollector::OnMessage);
    if (mosquitto_connect(client_, host.c_str(), port, 10) != MOSQ_ERR_SUCCESS) return false;
    if (mosquitto_subscribe(client_, nullptr, filter.c_str(), 1) != MOSQ_ERR_SUCCESS) return false;
    return mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
}

void CMqttCollector::Stop()
{
    if (!client_) return;
    mosquitto_disconnect(client_);
    // The network thread must have ended before the client is freed.
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
    client_ = nullptr;
}

bool CMqttCollector::WaitFor(const std::function<bool(const CollectedMessage&)>& test, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The test runs with the mutex held, so it must not call Messages or WaitFor on the same
    // collector.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const CollectedMessage& message : messages_)
            if (test(message)) return true;
        return false;
    });
}

std::vector<CollectedMessage> CMqttCollector::Messages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void CMqttCollector::OnMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* collector = static_cast<CMqttCollector*>(self);
    CollectedMessage copy;
    copy.topic = message->topic;
    copy.payload.assign(static_cast<const char*>(message->payload), size_t(message->payloadlen));
    copy.retained = message->retain;
    {
        std::lock_guard<std::mutex> lock(collector->mutex_);
        collector->messages_.push_back(copy);
    }
    collector->arrived_.notify_all();
}
