// kestrune-monitor --mqtt: the station table on the line's broker until
// interrupted, with the monitor's own presence (online, or offline by its
// last will when it dies).
#pragma once
#include "app/mqtt/mqtt_settings.h"

// 0 after an interrupt, 2 for settings that cannot be used (said on stderr).
int PublishToBroker(const MqttSettings& settings);
