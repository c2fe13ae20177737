/*
 * Publishes MQTT messages through libmosquitto, whose network thread connects, reconnects and
 * calls back into the object. Callers' threads and that thread meet at mutex_, which guards the
 * retained states, the event queue and the last problem. While connected, messages go straight to
 * the library; otherwise states wait in a map and events in a queue, and Connected sends both. The
 * order of calls is SetPresence, Start, publishing, then Stop.
 */
#include "app/mqtt/mqtt_publisher.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// libmosquitto wants one global initialisation for the process.
struct MosquittoLibrary {
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

// The function-local static is built once, by the first publisher, even when several threads
// create one, and is cleaned up at process exit.
void EnsureLibrary() { static MosquittoLibrary library; }

}  // namespace

CMqttPublisher::CMqttPublisher() { EnsureLibrary(); }

CMqttPublisher::~CMqttPublisher()
{
    if (client_) {
        // Reached when Stop was not called: the thread is forced to end first, since it still uses
        // the client destroyed next.
        if (started_) mosquitto_loop_stop(client_, true);
        mosquitto_destroy(client_);
    }
}

void CMqttPublisher::SetPresence(const std::string& topic, const std::string& onlinePayload,
                                 const std::string& offlinePayload)
{
    presenceTopic_ = topic;
    onlinePayload_ = onlinePayload;
    offlinePayload_ = offlinePayload;
}

int CMqttPublisher::Start(const MqttTarget& target, const std::string& clientId, std::string& error)
{
    // Passing this makes it the self pointer of each callback. After a later failure the client
    // stays set and the destructor frees it.
    client_ = mosquitto_new(clientId.c_str(), true, this);
    if (!client_) {
        error = "the MQTT client cannot be created";
        return 0;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &CMqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &CMqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &CMqttPublisher::OnPublish);
    mosquitto_reconnect_delay_set(client_, MqttReconnectFirstSeconds, MqttReconnectLongestSeconds, true);
    // The will travels in the connect request, so it has to be set before connecting.
    if (!presenceTopic_.empty() && mosquitto_will_set(client_, presenceTopic_.c_str(), int(offlinePayload_.size()),
                                                      offlinePayload_.data(), 1, true) != MOSQ_ERR_SUCCESS) {
        error = "the last will on " + presenceTopic_ + " cannot be set";
        return 0;
    }
    if (target.haveCredentials && mosquitto_username_pw_set(client_, target.credentials.user.c_str(),
                                                            target.credentials.password.c_str()) != MOSQ_ERR_SUCCESS) {
        error = "the broker's user name cannot be set";
        return 0;
    }
    if (target.url.tls) {
        // With no CA file given, the system's trusted certificates decide.
        const char* caFile = target.caFile.empty() ? nullptr : target.caFile.c_str();
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        const int rc = mosquitto_tls_set(client_, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "TLS for " + target.url.host + " cannot be set up" +
                    (caFile ? " with the CA file " + target.caFile : std::string()) + ": " + mosquitto_strerror(rc);
            return 0;
        }
        // The broker's certificate must name the host we asked for.
        mosquitto_tls_insecure_set(client_, false);
    }
    int rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("the MQTT network thread cannot start: ") + mosquitto_strerror(rc);
        return 0;
    }
    started_ = true;
    // A broker that is not there yet is tried again by the network thread.
    rc = mosquitto_connect_async(client_, target.url.host.c_str(), target.url.port, MqttKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastProblem_ = "broker " + target.url.host + ":" + std::to_string(target.url.port) + ": " +
                       (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
    }
    return 1;
}

void CMqttPublisher::Stop(int timeoutMs)
{
    if (!client_ || !started_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A clean disconnect makes the broker discard the will, so the offline payload has to be
        // published here.
        if (connected_ && !presenceTopic_.empty()) SendLocked(presenceTopic_, offlinePayload_, true);
    }
    // Let what is in flight reach the broker, then leave cleanly (no will).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits without mutex_, which Disconnected needs on the network thread; a lost connection ends
    // the wait early.
    while (connected_ && inFlight_ > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read before disconnecting, because the disconnect callback clears connected_.
    const bool wasConnected = connected_;
    mosquitto_disconnect(client_);
    // A thread still waiting to reconnect is not waited for.
    mosquitto_loop_stop(client_, !wasConnected);
    started_ = false;
}

void CMqttPublisher::PublishState(const std::string& topic, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored even while disconnected, so that Connected sends it later; a newer payload replaces
    // the older one for its topic.
    retained_[topic] = payload;
    if (connected_) SendLocked(topic, payload, true);
}

void CMqttPublisher::PublishEvent(const std::string& topic, const std::string& payload)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An event goes out directly only when none is waiting, which keeps events in order.
    if (connected_ && queue_.empty()) {
        SendLocked(topic, payload, false);
        return;
    }
    // With a limit of 0 the loop below would never end and would pop from an empty queue, so the
    // new event itself is dropped.
    if (queueLimit_ == 0) {
        ++dropped_;
        return;
    }
    // At the limit of 1000 with 1000 waiting, one is popped and counted, and the new event makes
    // it 1000 again.
    while (queue_.size() >= queueLimit_) {
        queue_.pop_front();
        ++dropped_;
    }
    queue_.emplace_back(topic, payload);
}

bool CMqttPublisher::InThisBuild() { return true; }

std::string CMqttPublisher::LastProblem() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastProblem_;
}

void CMqttPublisher::OnConnect(mosquitto*, void* self, int rc) { static_cast<CMqttPublisher*>(self)->Connected(rc); }

void CMqttPublisher::OnDisconnect(mosquitto*, void* self, int rc)
{
    static_cast<CMqttPublisher*>(self)->Disconnected(rc);
}

void CMqttPublisher::OnPublish(mosquitto*, void* self, int)
{
    auto* publisher = static_cast<CMqttPublisher*>(self);
    // Acknowledgements of messages sent again after a reconnect can arrive once Disconnected has
    // zeroed the count; the test keeps it from going negative.
    if (publisher->inFlight_ > 0) --publisher->inFlight_;
}

void CMqttPublisher::Connected(int rc)
{
    // Held to the end, so an event published meanwhile by another thread goes out after the queued
    // ones.
    std::lock_guard<std::mutex> lock(mutex_);
    if (rc != 0) {
        lastProblem_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
        return;
    }
    lastProblem_.clear();
    connected_ = true;
    ++connections_;
    // Replaces the retained offline payload that the will or an earlier Stop may have left on the
    // topic.
    if (!presenceTopic_.empty()) SendLocked(presenceTopic_, onlinePayload_, true);
    // Everything retained again: a restarted broker may have lost it.
    for (const auto& [topic, payload] : retained_) SendLocked(topic, payload, true);
    while (!queue_.empty()) {
        SendLocked(queue_.front().first, queue_.front().second, false);
        queue_.pop_front();
    }
}

void CMqttPublisher::Disconnected(int rc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    // What was in flight is sent again by the library after the reconnect.
    inFlight_ = 0;
    // An rc of 0 means the client asked for the disconnect, as Stop does, so it is no problem to
    // report.
    if (rc != 0) lastProblem_ = "the connection to the broker was lost";
}

void CMqttPublisher::SendLocked(const std::string& topic, const std::string& payload, bool retain)
{
    // Only messages the library accepts are counted, as only those can be acknowledged through
    // OnPublish.
    if (mosquitto_publish(client_, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1, retain) ==
        MOSQ_ERR_SUCCESS)
        ++inFlight_;
}
