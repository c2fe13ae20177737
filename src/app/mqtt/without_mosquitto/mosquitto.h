// A build without Eclipse Mosquitto (the Windows build): the one call of its
// library that the option checks make, mosquitto_validate_utf8, is ours
// (mqtt_publisher_unavailable.cpp), with the same results for its inputs.
#pragma once

constexpr int MOSQ_ERR_SUCCESS = 0;
constexpr int MOSQ_ERR_INVAL = 3;
constexpr int MOSQ_ERR_MALFORMED_UTF8 = 18;

int mosquitto_validate_utf8(const char* text, int length);
