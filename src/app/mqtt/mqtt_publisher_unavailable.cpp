// The publisher of a build without an MQTT client library (the Windows
// build): it never starts, and says why, so that --mqtt is refused with exit 3.
#include "app/mqtt/mqtt_publisher.h"

CMqttPublisher::CMqttPublisher() = default;

CMqttPublisher::~CMqttPublisher() = default;

void CMqttPublisher::SetPresence(const std::string&, const std::string&, const std::string&) {}

int CMqttPublisher::Start(const MqttTarget&, const std::string&, std::string& error)
{
    error = "--mqtt: MQTT is not in this build (no MQTT client library for it)";
    return 0;
}

void CMqttPublisher::Stop(int) {}

void CMqttPublisher::PublishState(const std::string&, const std::string&) {}

void CMqttPublisher::PublishEvent(const std::string&, const std::string&) {}

std::string CMqttPublisher::LastProblem() const { return "MQTT is not in this build"; }
