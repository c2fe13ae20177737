// A station's finished runs on the line's broker, so that a plant historian
// subscribed to kestrune/+/+/station/+/runs gets every run of every PC: the
// run's history record as one JSON object (history --json's), QoS 1, not
// retained, on kestrune/<line>/<host>/station/NN/runs. It queues across
// broker outages like the events (bounded, the oldest dropped and counted).
// QoS 1 means at least once: a record may come twice after a reconnect, and
// its uid tells the repeats apart.
#pragma once
#include <set>
#include <string>

#include "app/mqtt/mqtt_publisher.h"
#include "app/run_record.h"

class CMqttRunPublisher : public IRunHistory {
public:
    // next: the history that stores the records too (may be null).
    CMqttRunPublisher(CMqttPublisher& publisher, const std::string& topicBase, int station, IRunHistory* next);
    // The record to the next history; once it has ended, also to the broker.
    void Write(const RunRecord& record) override;

private:
    CMqttPublisher& publisher_;
    std::string topic_;
    IRunHistory* next_;
    std::set<std::string> published_;  // uids already sent
};
