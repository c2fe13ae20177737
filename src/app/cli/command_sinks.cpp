#include "command_sinks.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/private_file.h"
#include "platform/process_identity.h"

CCommandSinks::CCommandSinks(std::string program) : program_(std::move(program)) {}

int CCommandSinks::Open(const CliOptions& options, std::string& error)
{
    // Every run's record; the writer's thread keeps the run from waiting on it,
    // and its end (with the program's) waits a little for what is still unwritten.
    history_ = MakeHistoryWriter(options.history, program_, error);
    if (!history_ && !options.history.empty()) {
        error = "--history " + options.history + ": " + error;
        return 0;
    }
    error.clear();

    // The trace file before anything else: a refused one starts nothing.
    if (!options.trace.empty()) {
        const int fd = CreatePrivateFile(options.trace, error);
        if (fd < 0) {
            error = "cannot write the trace: " + error;
            return 0;
        }
        trace_ = std::make_unique<CWireTrace>(fd, RealClock());
        tracePath_ = options.trace;
    }

    const int stationNumber = options.station.empty() ? 0 : int(std::strtol(options.station.c_str() + 1, nullptr, 10));
    json_ = std::make_unique<CJsonEventWriter>(stdout, RealClock().NowMicros(), stationNumber);
    jsonWanted_ = options.json;
    // plan writes one object of its own.
    if (options.json && options.command != "plan") {
        json_->WriteStart(program_, options.station.empty() ? options.command : options.station,
                          RealClock().NowMicros());
        sinks_.push_back(json_.get());
    }

    // The station's run events to the line's broker; a broker that is away
    // holds up nothing (the publisher queues and drops).
    if (!options.mqtt.url.empty()) {
        MqttTarget target;
        if (!ResolveMqttSettings(options.mqtt, target, error)) return 0;
        broker_ = std::make_unique<CMqttPublisher>();
        const std::string clientId =
            target.topicBase + "/station/" + options.station.substr(1) + "/" + std::to_string(CurrentProcessId());
        if (!broker_->Start(target, clientId, error)) return 0;
        brokerEvents_ =
            std::make_unique<CMqttEventSink>(*broker_, target.topicBase, RealClock().NowMicros(), stationNumber);
        brokerEvents_->PublishStart(program_, options.station, RealClock().NowMicros());
        sinks_.push_back(brokerEvents_.get());
        // The finished run's record too, beside the history's.
        brokerRuns_ = std::make_unique<CMqttRunPublisher>(*broker_, target.topicBase, stationNumber, history_.get());
    }
    return 1;
}

StartOptions CCommandSinks::Start(const CliOptions& options) const
{
    StartOptions start;
    start.requireSignature = options.requireSignature;
    start.runEventSinks = sinks_;
    start.runHistory = brokerRuns_ ? static_cast<IRunHistory*>(brokerRuns_.get()) : history_.get();
    start.linkTrace = trace_.get();
    start.programName = program_;
    start.commandName = options.station.empty() ? options.command : options.station;
    return start;
}

int CCommandSinks::Finish(int status)
{
    if (trace_ && !trace_->Flush())
        std::fprintf(stderr, "%s: the trace %s is incomplete: %s\n", program_.c_str(), tracePath_.c_str(),
                     trace_->Error().c_str());
    if (broker_) broker_->Stop();
    return status;
}
