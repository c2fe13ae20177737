/*
 * Turns run events into single JSON messages on the station's events topic. PublishStart and
 * OnRunEvent both end in Publish, which hands over the message first and reads the drop count
 * second, so that a loss caused by this very event is counted.
 */
#include "app/mqtt/mqtt_event_sink.h"

#include "package/station_liveness.h"

CMqttEventSink::CMqttEventSink(CMqttPublisher& publisher, const std::string& topicBase, uint64_t startMicros,
                               int station)
    : publisher_(publisher), topic_(StationTopic(topicBase, station) + "/events")
{
    context_.startMicros = startMicros;
    context_.stationNumber = station;
}

void CMqttEventSink::PublishStart(const std::string& program, const std::string& command, uint64_t micros)
{
    nlohmann::ordered_json object = RunJsonHead("start", micros, context_);
    object["program"] = program;
    object["command"] = command;
    Publish(object);
}

void CMqttEventSink::OnRunEvent(const RunEvent& event) { Publish(RunEventJson(event, context_)); }

void CMqttEventSink::Publish(const nlohmann::ordered_json& object)
{
    std::string line = JsonLine(object);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    publisher_.PublishEvent(topic_, line);
    const uint64_t dropped = publisher_.Dropped();
    // The count is the publisher's total, so events dropped from other topics are in it too.
    // droppedSaid_ limits the store to changes.
    if (dropped != droppedSaid_) {
        droppedSaid_ = dropped;
        StoreStationEventsDropped(context_.stationNumber, uint32_t(dropped));
    }
}
