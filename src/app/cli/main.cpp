// kestrune-cli: the updater's controller without a window. The command line
// sets the controls that the window keeps hidden; the command then runs
// exactly as its button would, and the program quits as the Quit button does.
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/history/history_writer.h"
#include "app/mqtt/mqtt_event_sink.h"
#include "app/mqtt/mqtt_publisher.h"
#include "app/mqtt/mqtt_run_publisher.h"
#include "app/run_event_json.h"
#include "app/updater_app.h"
#include "apply_cli_options.h"
#include "cli_front_end.h"
#include "cli_options.h"
#include "history_command.h"
#include "link/serial_ports.h"
#include "platform/clock.h"
#include "platform/private_file.h"
#include "platform/process_identity.h"
#include "platform/stop_request.h"
#include "update/wire_trace.h"
#include "plan_printer.h"
#include "port_listing.h"
#include "report/error_codes.h"
#include "update/run_plan.h"
#include "platform/program_version.h"

namespace {

// The command, once the package is loaded and the options are set; its exit status.
int RunCommand(CUpdaterDlg& dialog, const CliOptions& options, CJsonEventWriter* json)
{
    using namespace ControlId;
    const int linkType = dialog.Model().RadioIndex(RadioRs232c, 3);
    if (options.command == "versions" && !options.product) {
        dialog.OnCommand(CheckVersionButton);
        if (json) json->WriteVersionRows(dialog.State().package, RealClock().NowMicros());
        return 0;
    }
    if (linkType != LinkRS232C && linkType != LinkEthernet) {
        std::fprintf(stderr, "kestrune-cli: %s is refused: the loaded package allows neither RS-232C nor ETHERNET\n",
                     options.command.c_str());
        return ExitUsage;
    }
    if (options.command == "versions") {
        // The product is asked "VI?" and nothing else; 1 when it did not answer, as check NG.
        const int answered = dialog.OnProductVersions();
        if (json) json->WriteProductVersionRows(dialog.LastProductVersions(), RealClock().NowMicros());
        return answered ? 0 : 1;
    }
    if (options.command == "restore-parameters") {
        dialog.OnRestoreParameters(options.toAnotherLink);
        return dialog.Model().keptBlockText.empty() ? 0 : 1;
    }
    if (options.command == "discard-parameters") {
        dialog.OnDiscardParameters();
        return dialog.Model().keptBlockText.empty() ? 0 : 1;
    }
    if (options.command == "plan") {
        // The controls as the Update button takes them; nothing is opened.
        dialog.TakeControls();
        const RunPlan plan = PlanUpdate(dialog.State());
        std::fputs((options.json ? PlanJson(plan, dialog.State()) : PlanText(plan, dialog.State())).c_str(), stdout);
        return plan.refusal.empty() ? 0 : ResultNoTarget;
    }
    if (options.command == "check") {
        dialog.OnCommand(CheckCommButton);
        return dialog.LastResultCode() == CheckResultOk ? 0 : 1;
    }
    dialog.OnCommand(UpdateButton);
    if (dialog.KeptBlockRefused()) return ExitParameterBlockKept;
    return dialog.LastResultCode() >= 0 ? dialog.LastResultCode() : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(arguments, options, error)) {
        std::fprintf(stderr, "kestrune-cli: %s\nTry kestrune-cli --help.\n", error.c_str());
        return ExitUsage;
    }
    if (options.help) {
        std::fputs(CliHelpText(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(VersionText("kestrune-cli").c_str(), stdout);
        return 0;
    }

    if (options.command == "ports") {
        const std::vector<SerialPortInfo> ports = ListSerialPorts(RealDeviceSystem());
        std::fputs((options.json ? PortListingJson(ports) : PortListingText(ports)).c_str(), stdout);
        return 0;
    }
    if (options.command == "history")
        return RunHistoryCommand(options.historyArguments, options.history,
                                 options.json  ? HistoryFormat::Json
                                 : options.csv ? HistoryFormat::Csv
                                               : HistoryFormat::Table,
                                 stdout, stderr);
    // Every run's record; the writer's thread keeps the run from waiting on it,
    // and its end (with the program's) waits a little for what is still unwritten.
    std::unique_ptr<CHistoryWriter> history = MakeHistoryWriter(options.history, "kestrune-cli", error);
    if (!history && !options.history.empty()) {
        std::fprintf(stderr, "kestrune-cli: --history %s: %s\n", options.history.c_str(), error.c_str());
        return ExitUsage;
    }

    // Ctrl-C and SIGTERM stop at the next safe point; the run says what it was doing.
    InstallStopHandlers();
    const auto stopped = [](int status) { return StopSignal() ? ExitSignalBase + StopSignal() : status; };

    // The trace file before anything else: a refused one starts nothing.
    std::unique_ptr<CWireTrace> trace;
    if (!options.trace.empty()) {
        const int fd = CreatePrivateFile(options.trace, error);
        if (fd < 0) {
            std::fprintf(stderr, "kestrune-cli: cannot write the trace: %s\n", error.c_str());
            return ExitUsage;
        }
        trace = std::make_unique<CWireTrace>(fd, RealClock());
    }
    const auto traceWritten = [&](int status) {
        if (trace && !trace->Flush())
            std::fprintf(stderr, "kestrune-cli: the trace %s is incomplete: %s\n", options.trace.c_str(),
                         trace->Error().c_str());
        return status;
    };

    // With --json stdout carries the JSON alone (event lines; plan: its one object);
    // the human text moves to stderr.
    CCliFrontEnd frontEnd(options.json ? stderr : stdout);
    const int stationNumber = options.station.empty() ? 0 : int(std::strtol(options.station.c_str() + 1, nullptr, 10));
    CJsonEventWriter json(stdout, RealClock().NowMicros(), stationNumber);
    std::vector<IRunEventSink*> sinks;
    if (options.json && options.command != "plan") {
        json.WriteStart("kestrune-cli", options.station.empty() ? options.command : options.station,
                        RealClock().NowMicros());
        sinks.push_back(&json);
    }
    int exitStatus = ExitPackageNotLoaded;  // unless the dialog gets as far as the command

    // The station's run events to the line's broker; a broker that is away
    // holds up nothing (the publisher queues and drops).
    std::unique_ptr<CMqttPublisher> broker;
    std::unique_ptr<CMqttEventSink> brokerEvents;
    std::unique_ptr<CMqttRunPublisher> brokerRuns;
    if (!options.mqtt.url.empty()) {
        MqttTarget target;
        if (!ResolveMqttSettings(options.mqtt, target, error)) {
            std::fprintf(stderr, "kestrune-cli: %s\n", error.c_str());
            return ExitUsage;
        }
        broker = std::make_unique<CMqttPublisher>();
        const std::string clientId =
            target.topicBase + "/station/" + options.station.substr(1) + "/" + std::to_string(CurrentProcessId());
        if (!broker->Start(target, clientId, error)) {
            std::fprintf(stderr, "kestrune-cli: %s\n", error.c_str());
            return ExitUsage;
        }
        brokerEvents =
            std::make_unique<CMqttEventSink>(*broker, target.topicBase, RealClock().NowMicros(), stationNumber);
        brokerEvents->PublishStart("kestrune-cli", options.station, RealClock().NowMicros());
        sinks.push_back(brokerEvents.get());
        // The finished run's record too, beside the history's.
        brokerRuns = std::make_unique<CMqttRunPublisher>(*broker, target.topicBase, stationNumber, history.get());
    }
    // What is in flight reaches the broker before the program ends, if it is there.
    const auto brokerDone = [&](int status) {
        if (broker) broker->Stop();
        return status;
    };

    if (!options.station.empty()) {
        StartOptions station;
        station.requireSignature = options.requireSignature;
        station.runEventSinks = sinks;
        station.runHistory = brokerRuns ? static_cast<IRunHistory*>(brokerRuns.get()) : history.get();
        station.programName = "kestrune-cli";
        station.commandName = options.station;
        CUpdaterApp app(frontEnd, RealClock(), {options.station}, station);
        app.InitInstance();
        CUpdaterDlg* dialog = app.Dialog();
        if (!dialog || dialog->StationRefused() || dialog->FolderRefused()) return brokerDone(ExitUsage);
        if (StopSignal()) return brokerDone(stopped(1));
        if (dialog->KeptBlockRefused()) return brokerDone(ExitParameterBlockKept);
        if (dialog->LastResultCode() < 0) {
            std::fprintf(stderr, "kestrune-cli: the automatic run of station %s reported no result\n",
                         options.station.c_str() + 1);
            return brokerDone(1);
        }
        return brokerDone(dialog->LastResultCode());
    }

    const bool withoutPackage = IsKeptBlockCommand(options.command) && options.package.empty();
    frontEnd.onRun = [&](CUpdaterDlg& dialog) {
        if (dialog.State().packageKeyText.empty() && !withoutPackage) {
            exitStatus = ExitPackageNotLoaded;
        } else {
            std::string refusal;
            if (trace) {
                trace->SetInfoSlotCount(dialog.State().package.header.infoSlotCount);
                dialog.SetLinkTrace(trace.get());
            }
            if (!ApplyCliOptions(dialog, options, options.package.empty(), refusal)) {
                std::fprintf(stderr, "kestrune-cli: %s\n", refusal.c_str());
                exitStatus = ExitUsage;
            } else {
                exitStatus = RunCommand(dialog, options, options.json ? &json : nullptr);
            }
        }
        dialog.Quit();
    };

    StartOptions start;
    start.packagePath = options.package;
    start.withoutPackage = withoutPackage;
    start.requireSignature = options.requireSignature;
    start.runEventSinks = sinks;
    start.runHistory = history.get();
    start.programName = "kestrune-cli";
    start.commandName = options.command;
    CUpdaterApp app(frontEnd, RealClock(), {}, start);
    app.InitInstance();
    if (app.Dialog() && app.Dialog()->FolderRefused()) return ExitUsage;
    if (exitStatus == ExitPackageNotLoaded && app.Dialog()) {
        // The loader's boxes do not say which file it tried.
        std::fprintf(stderr, "kestrune-cli: no package loaded from %s\n", app.Dialog()->State().packagePath.c_str());
        if (options.package.empty())
            std::fprintf(stderr,
                         "kestrune-cli: the default package is looked for in the working folder; "
                         "give another with --package FILE\n");
    }
    return traceWritten(stopped(exitStatus));
}
