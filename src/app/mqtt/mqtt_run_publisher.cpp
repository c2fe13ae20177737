/*
 * Passes each record to the next history, if there is one, and publishes an ended run once per
 * uid.
 */
#include "app/mqtt/mqtt_run_publisher.h"

#include "app/history/history_report.h"
#include "app/run_event_json.h"
#include "app/mqtt/mqtt_settings.h"

CMqttRunPublisher::CMqttRunPublisher(CMqttPublisher& publisher, const std::string& topicBase, int station,
                                     IRunHistory* next)
    : publisher_(publisher), topic_(StationTopic(topicBase, station) + "/runs"), next_(next)
{
}

void CMqttRunPublisher::Write(const RunRecord& record)
{
    if (next_) next_->Write(record);
    // The uid is inserted only once the run has ended; otherwise an earlier write of the open
    // record would use it up.
    if (record.ended.empty() || !published_.insert(record.uid).second) return;
    std::string line = JsonLine(RunJson(record));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    publisher_.PublishEvent(topic_, line);
}
