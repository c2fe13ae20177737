// What a command line asks to follow its run besides the terminal: the run
// history, the wire trace (--trace), the JSON lines (--json) and, for /NN,
// the line's broker (--mqtt). kestrune-cli and kestrune /NN open them the
// same way, before anything is started, and finish them after the run.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "app/history/history_writer.h"
#include "app/mqtt/mqtt_event_sink.h"
#include "app/mqtt/mqtt_publisher.h"
#include "app/mqtt/mqtt_run_publisher.h"
#include "app/run_event_json.h"
#include "app/updater_dlg.h"
#include "cli_options.h"
#include "update/wire_trace.h"

class CCommandSinks {
public:
    // program: the name in messages, in the history and in the start events.
    explicit CCommandSinks(std::string program);

    // 1, or 0 with error (a history, trace file or broker refused; nothing started).
    [[nodiscard]] int Open(const CliOptions& options, std::string& error);

    // The start of a dialog with these sinks: events, history and trace.
    StartOptions Start(const CliOptions& options) const;
    CWireTrace* Trace() const { return trace_.get(); }
    // The JSON writer when --json was given, else null.
    CJsonEventWriter* Json() const { return jsonWanted_ ? json_.get() : nullptr; }

    // The trace written out (a message if it could not be) and what is in
    // flight delivered to the broker, if it is there; status unchanged.
    int Finish(int status);

private:
    std::string program_;
    std::string tracePath_;
    std::unique_ptr<CHistoryWriter> history_;
    std::unique_ptr<CWireTrace> trace_;
    std::unique_ptr<CJsonEventWriter> json_;
    bool jsonWanted_ = false;
    std::unique_ptr<CMqttPublisher> broker_;
    std::unique_ptr<CMqttEventSink> brokerEvents_;
    std::unique_ptr<CMqttRunPublisher> brokerRuns_;
    std::vector<IRunEventSink*> sinks_;
};
