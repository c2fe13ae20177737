// The publisher of a build without an MQTT client library (the Windows
// build): it never starts, and says why, so that --mqtt is refused with exit 3.
#include "app/mqtt/mqtt_publisher.h"

#include <mosquitto.h>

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

bool CMqttPublisher::InThisBuild() { return false; }

// As Mosquitto checks a topic or client id: well-formed UTF-8 of at most
// 65535 bytes, no overlong forms, surrogates, NUL or other control characters.
int mosquitto_validate_utf8(const char* text, int length)
{
    if (!text || length < 0 || length > 65535) return MOSQ_ERR_INVAL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        const unsigned c = bytes[i];
        int extra = 0;
        unsigned code = 0;
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return MOSQ_ERR_MALFORMED_UTF8;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= length || (bytes[i + k] & 0xC0) != 0x80) return MOSQ_ERR_MALFORMED_UTF8;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return MOSQ_ERR_MALFORMED_UTF8;
        if ((code >= 0xD800 && code <= 0xDFFF) || code <= 0x1F || (code >= 0x7F && code <= 0x9F))
            return MOSQ_ERR_MALFORMED_UTF8;
        i += extra + 1;
    }
    return MOSQ_ERR_SUCCESS;
}
