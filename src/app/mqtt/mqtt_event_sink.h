// A station's run events on the line's broker: each event as the JSON object
// --json writes, not retained, on kestrune/<line>/<host>/station/NN/events.
// Publishing never holds up the run (see CMqttPublisher); what had to be
// dropped is counted in the station's liveness record, where the monitor
// reads it.
#pragma once
#include <cstdint>
#include <string>

#include "app/mqtt/mqtt_publisher.h"
#include "app/run_event_json.h"

class CMqttEventSink : public IRunEventSink {
public:
    CMqttEventSink(CMqttPublisher& publisher, const std::string& topicBase, uint64_t startMicros, int station);
    void OnRunEvent(const RunEvent& event) override;
    // The run's first event, as --json writes it.
    void PublishStart(const std::string& program, const std::string& command, uint64_t micros);

private:
    void Publish(const nlohmann::ordered_json& object);

    CMqttPublisher& publisher_;
    std::string topic_;
    RunEventJsonContext context_;
    uint64_t droppedSaid_ = 0;
};
