// kestrune-cli: the updater's controller without a window. The command line
// sets the controls that the window keeps hidden; the command then runs
// exactly as its button would, and the program quits as the Quit button does.
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_event_json.h"
#include "app/updater_app.h"
#include "apply_cli_options.h"
#include "cli_front_end.h"
#include "cli_options.h"
#include "command_sinks.h"
#include "station_run.h"
#include "history_command.h"
#include "link/serial_ports.h"
#include "platform/clock.h"
#include "platform/console_stop.h"
#include "platform/stop_request.h"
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
        RunPlan plan = PlanUpdate(dialog.State());
        plan.keptBlock = dialog.Controller().KeptBlockRefusal();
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
        const std::vector<ComPortMapping> com = ComPortMappings();
        std::fputs((options.json ? PortListingJson(ports, com) : PortListingText(ports, com)).c_str(), stdout);
        return 0;
    }
    if (options.command == "history")
        return RunHistoryCommand(options.historyArguments, options.history,
                                 options.json  ? HistoryFormat::Json
                                 : options.csv ? HistoryFormat::Csv
                                               : HistoryFormat::Table,
                                 stdout, stderr);
    // Ctrl-C and SIGTERM stop at the next safe point; the run says what it was doing.
    InstallStopHandlers("kestrune-cli");
    const auto stopped = [](int status) { return StopSignal() ? ExitSignalBase + StopSignal() : status; };

    // With --json stdout carries the JSON alone (event lines; plan: its one object);
    // the human text moves to stderr.
    CliOutput output;
    output.verbosity = options.verbosity;
    output.terminal = !options.json && StandardOutputIsTerminal();
    output.summary = options.command == "update";
    CCliFrontEnd frontEnd(options.json ? stderr : stdout, stderr, output);
    if (!options.station.empty()) return RunStationCommand(options, "kestrune-cli", frontEnd);

    CCommandSinks sinks("kestrune-cli");
    if (!sinks.Open(options, error)) {
        std::fprintf(stderr, "kestrune-cli: %s\n", error.c_str());
        return ExitUsage;
    }
    int exitStatus = ExitPackageNotLoaded;  // unless the dialog gets as far as the command

    const bool withoutPackage = IsKeptBlockCommand(options.command) && options.package.empty();
    frontEnd.onRun = [&](CUpdaterDlg& dialog) {
        if (dialog.State().packageKeyText.empty() && !withoutPackage) {
            exitStatus = ExitPackageNotLoaded;
        } else {
            std::string refusal;
            if (!ApplyCliOptions(dialog, options, options.package.empty(), refusal) ||
                !(refusal = MissingAddressRefusal(dialog, options)).empty()) {
                std::fprintf(stderr, "kestrune-cli: %s\n", refusal.c_str());
                exitStatus = ExitUsage;
            } else {
                exitStatus = RunCommand(dialog, options, sinks.Json());
            }
        }
        dialog.Quit();
    };

    StartOptions start = sinks.Start(options);
    start.runEventSinks.push_back(&frontEnd);
    // Only a run that writes firmware needs to be told that nothing was verified.
    start.signatureNotice = options.command == "update";
    start.packagePath = options.package;
    start.withoutPackage = withoutPackage;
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
    return sinks.Finish(stopped(exitStatus));
}
