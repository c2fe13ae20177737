#include "apply_cli_options.h"

#include <cstdio>

namespace {

const char* LinkName(int linkType)
{
    switch (linkType) {
    case LinkRS232C: return "RS-232C";
    case LinkEthernet: return "ETHERNET";
    case LinkIEEE1394: return "IEEE1394";
    default: return "no link";
    }
}

std::string TwoDigits(int id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02d", id);
    return text;
}

// Why a package option is off: the package itself, or the fixed start-up of the default package.
std::string OptionOff(const char* option, bool defaultPackage)
{
    if (defaultPackage)
        return std::string("the start-up with the default package keeps the option ") + option +
               " off; give the package with --package to use its own option lines";
    return std::string("the loaded package's option ") + option + " is not ON";
}

}  // namespace

int ApplyCliOptions(CUpdaterDlg& dialog, const CliOptions& options, bool defaultPackage, std::string& refusal)
{
    using namespace ControlId;
    CDialogModel& model = dialog.Model();
    ControllerState& state = dialog.State();

    if (!options.link.empty()) {
        // The parser lets only rs232c and ethernet through, so whatever is not rs232c means
        // Ethernet here. The distance of the id from RadioRs232c serves both as the index in the
        // radio group and as the link type for LinkName, so the radio ids must run in the order of
        // the link constants.
        const int id = options.link == "rs232c" ? RadioRs232c : RadioEthernet;
        if (!model.IsEnabled(id)) {
            char flags[16];
            std::snprintf(flags, sizeof flags, "%u", unsigned(state.package.header.linkFlags));
            refusal = "--link " + options.link + " is refused: the loaded package's link flags (" + flags +
                      ") do not allow " + LinkName(id - RadioRs232c);
            return 0;
        }
        model.SetRadioIndex(RadioRs232c, 3, id - RadioRs232c);
        dialog.OnCommand(id);
    }
    // Read back from the model, so the refusals below name the link in effect even when --link was
    // not given.
    const char* link = LinkName(model.RadioIndex(RadioRs232c, 3));

    if (options.comPortIndex >= 0 || !options.portDevice.empty()) {
        if (!model.IsEnabled(PortList)) {
            refusal = std::string("--port is refused: the port is a setting of the RS-232C link, the link is ") + link;
            return 0;
        }
        if (options.portDevice.empty())
            model.Control(PortList).value = options.comPortIndex;
        else
            dialog.SelectSerialDevice(options.portDevice);
    }
    if (options.baudIndex >= 0) {
        if (!model.IsEnabled(BaudList)) {
            refusal =
                std::string("--baud is refused: the baud rate is a setting of the RS-232C link, the link is ") + link;
            return 0;
        }
        model.Control(BaudList).value = options.baudIndex;
    }
    if (options.haveIp) {
        if (!model.IsEnabled(IpAddress)) {
            refusal =
                std::string("--ip is refused: the address is a setting of the ETHERNET link, the link is ") + link;
            return 0;
        }
        for (int i = 0; i < 4; ++i) model.Control(IpAddress).address[i] = options.ip[i];
    }
    if (!options.framePort.empty()) {
        if (!model.IsEnabled(PortEdit)) {
            refusal =
                std::string("--frame-port is refused: the frame port is a setting of the ETHERNET link, the link is ") +
                link;
            return 0;
        }
        model.Control(PortEdit).text = options.framePort;
    }
    if (options.checkMode >= 0) {
        const int id = options.checkMode == CheckModeVerify ? RadioVerify : RadioSum;
        if (!model.IsEnabled(id)) {
            refusal = "--check is refused: no package is loaded";
            return 0;
        }
        model.SetRadioIndex(RadioVerify, 2, options.checkMode);
        dialog.OnCommand(id);
    }
    // Asking for the state the box already has passes even while the box is disabled: --skip-same
    // off is accepted when the box is 0. Only a real change needs an enabled control.
    if (options.skipSame >= 0 && model.Control(SkipBox).value != options.skipSame) {
        if (!model.IsEnabled(SkipBox)) {
            refusal = std::string("--skip-same ") + (options.skipSame ? "on" : "off") +
                      " is refused: " + OptionOff("PV", false);
            return 0;
        }
        model.Control(SkipBox).value = options.skipSame;
    }
    if (options.backup >= 0 && model.Control(BackupBox).value != options.backup) {
        if (!model.IsEnabled(BackupBox)) {
            refusal = std::string("--backup ") + (options.backup ? "on" : "off") +
                      " is refused: " + OptionOff("BP", defaultPackage);
            return 0;
        }
        model.Control(BackupBox).value = options.backup;
    }
    if (options.haveTargets) {
        if (!model.IsEnabled(RadioSelect)) {
            refusal = "--targets is refused: single targets cannot be chosen, " + OptionOff("MW", defaultPackage);
            return 0;
        }
        // Select mode is switched on before the rows are looked at, since their enabled state is
        // read after its handler has run.
        model.SetRadioIndex(RadioAll, 2, OperationModeSelect);
        dialog.OnCommand(RadioSelect);
        std::array<bool, MaxTargets> wanted{};
        for (int id : options.targets) {
            const uint8_t row = state.package.RowOf(id);
            if (row == NoRow) {
                refusal = "--targets is refused: target " + TwoDigits(id) + " is not in the loaded package";
                return 0;
            }
            if (!model.IsEnabled(FirstTargetBox + row)) {
                refusal = "--targets is refused: target " + TwoDigits(id) + " (" + state.package.targets[row].name +
                          ") cannot be written over " + link;
                return 0;
            }
            wanted[row] = true;
        }
        // Reached only after every wanted row has passed, so a refused target leaves no box
        // cleared by this loop. Wanted rows are not set here but keep the value they had; a target
        // named twice just marks the same row again.
        for (int r = 0; r < MaxTargets; ++r)
            if (!wanted[r]) model.Control(FirstTargetBox + r).value = 0;
    }
    return 1;
}

std::string MissingAddressRefusal(CUpdaterDlg& dialog, const CliOptions& options)
{
    const std::string& command = options.command;
    const bool opensLink = (command == "versions" && options.product) || command == "check" ||
                           command == "update" || command == "plan" || command == "restore-parameters";
    if (!opensLink || options.haveIp) return {};
    if (dialog.Model().RadioIndex(ControlId::RadioRs232c, 3) != LinkEthernet) return {};
    std::string refusal = "--ip is required with --link ethernet";
    if (options.link.empty()) refusal += " (the loaded package allows only ETHERNET)";
    return refusal + ": " + command + " would open the link, and no address was given";
}
