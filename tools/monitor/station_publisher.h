// The station table on the line's broker: each station's state as one
// retained message on kestrune/<line>/<host>/station/NN, sent when it changes.
#pragma once
#include <array>
#include <string>

#include "app/mqtt/mqtt_publisher.h"
#include "package/station_reader.h"

// The station's JSON (as --json and /stations.json give it) without the
// fields that move while nothing happens (heartbeat times, elapsed time), so
// that a message means a change; with the events its station had to drop.
std::string StationStatePayload(const StationView& station, int64_t readAtMs);

class CStationPublisher {
public:
    CStationPublisher(CMqttPublisher& publisher, std::string topicBase)
        : publisher_(publisher), topicBase_(std::move(topicBase))
    {
    }
    // Publishes every station whose state differs from the last one sent.
    void Publish(const StationTableView& view);

private:
    CMqttPublisher& publisher_;
    std::string topicBase_;
    std::array<std::string, StationCount> last_;
};
