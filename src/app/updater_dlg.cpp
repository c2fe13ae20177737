// CUpdaterDlg: construction, the start-up sequence, the command line and the
// reset that every package load starts from.
#include "app/updater_dlg.h"

#include <climits>
#include <cstdlib>

#include "app/updater_texts.h"
#include "link/baud_rates.h"
#include "link/serial_link.h"
#include "link/serial_ports.h"
#include "package/package_loader.h"
#include "platform/file_system.h"

// The device string is the key SelectSerialDevice later matches by exact comparison; the label is
// only shown.
std::vector<PortChoice> DetectedPortChoices()
{
    std::vector<PortChoice> choices;
    for (const SerialPortInfo& port : ListSerialPorts(RealDeviceSystem()))
        choices.push_back({port.port.device, SerialPortLabel(port)});
    return choices;
}

// Members initialize in the header's declaration order, not this list's: controller_ must come
// before state_, which refers into it, and options_ before extraSinks_ and recorder_, which read
// it. The controller gets this object as its hooks while it is still under construction.
CUpdaterDlg::CUpdaterDlg(IFrontEnd& frontEnd, IClock& clock, std::vector<std::string> arguments, StartOptions options)
    : controller_(clock, *this),
      state_(controller_.State()),
      clock_(clock),
      frontEnd_(frontEnd),
      arguments_(std::move(arguments)),
      options_(std::move(options)),
      extraSinks_(options_.runEventSinks),
      recorder_(options_.runHistory, options_.programName, &clock)
{
    controller_.SetLinkTrace(options_.linkTrace);
}

CUpdaterDlg::~CUpdaterDlg() = default;

// Returns true on every path, so a caller learns from Ended() whether the start was given up or
// the run is already over.
bool CUpdaterDlg::OnInitDialog()
{
    model_.aboutMenuText = UpdaterText::AboutMenuItem;

    // Comes first because the mode and station number decide the range check, the title and which
    // folder is locked.
    ParseCommandLine();
    if (state_.automaticMode && (state_.stationNumber < 1 || state_.stationNumber > 20)) {
        // The station table has twenty records; any other number must not address it.
        stationRefused_ = true;
        ShowErrorMessage(UpdaterText::StationOutOfRange);
        EndDialog(DialogResultCancel);
        return true;
    }

    model_.title = state_.automaticMode ? std::string(UpdaterText::AutomaticTitle) + " " + UpdaterText::FactoryMode
                                        : std::string(UpdaterText::WindowTitle);

    DialogControl& portList = model_.Control(ControlId::PortList);
    portList.items.clear();
    for (int i = 1; i <= 8; ++i) portList.items.push_back("COM" + std::to_string(i));
    // The machine's own ports follow the eight COM names, which keep their indexes.
    portDevices_.clear();
    for (const PortChoice& port : options_.detectedPorts) {
        portList.items.push_back(port.label);
        // Kept in step with the list: entry i here is list index 8 + i, so the first detected port
        // is index 8.
        portDevices_.push_back(port.device);
    }
    DialogControl& baudList = model_.Control(ControlId::BaudList);
    baudList.items.clear();
    for (uint8_t b = 0; b < SerialBaudCount; ++b) baudList.items.push_back(BaudRateListText(b));

    controller_.ReleaseEngines();
    statusWindow_ = false;
    state_.linkType = LinkRS232C;

    // These defaults reach the controls through the PutControls call in ResetState.
    state_.comPortIndex = 0;
    state_.baudIndex = 4;
    state_.ipAddress = {192, 168, 0, 1};
    state_.portText = "5000";
    state_.RunState::Reset();

    // Must precede the lock, since an automatic station locks its own folder.
    PrepareStationPaths();
    // Before anything is loaded, deleted or written to the station record:
    // a second process must not take the files of the one already running.
    if (!LockProcessFolder()) {
        folderRefused_ = true;
        EndDialog(DialogResultCancel);
        return true;
    }
    // In automatic mode this call carries out the whole station run before it returns.
    ResetState();

    if (state_.automaticMode) {
        // The automatic run ends with Quit; the default package is not loaded after it.
        if (!ended_) Quit();
        return true;
    }
    // withoutPackage wins even when a packagePath is also given.
    if (options_.withoutPackage)
        UpdateControlStates();
    else if (!options_.packagePath.empty())
        SelectUpdateFile(options_.packagePath);
    else
        LoadDefaultPackage();
    return true;
}

// Matches the path as text, so a link and the device it points to count as two entries. With two
// detected ports, an unknown device is appended as index 10.
int CUpdaterDlg::SelectSerialDevice(const std::string& device)
{
    DialogControl& portList = model_.Control(ControlId::PortList);
    int index = -1;
    for (size_t i = 0; i < portDevices_.size(); ++i)
        if (portDevices_[i] == device) index = int(SerialPortCount + i);
    if (index < 0) {
        // Both lists grow together; otherwise later indexes would name the wrong device.
        portDevices_.push_back(device);
        portList.items.push_back(device);
        index = int(portList.items.size()) - 1;
    }
    portList.value = index;
    return index;
}

// Looks only at the first argument, and only if it is exactly three characters long: "/03" gives
// station 3, while "/3" or "/003" leaves operator mode.
void CUpdaterDlg::ParseCommandLine()
{
    state_.automaticMode = 0;
    state_.stationNumber = 0;
    const std::string argument = arguments_.empty() ? std::string() : arguments_.front();
    if (argument.size() == 3 && argument[0] == '/') {
        // Decimal value of characters two and three, leading digits only (a sign counts).
        state_.stationNumber = int(std::strtol(argument.c_str() + 1, nullptr, 10));
        // "/00" and "/ab" give 0 and stay in operator mode. "/-5" and "/21" give -5 and 21, which
        // turn automatic mode on so that OnInitDialog's range check refuses them.
        if (state_.stationNumber != 0) state_.automaticMode = 1;
    }
}

// Relies on the target boxes having consecutive control IDs from FirstTargetBox. It changes the
// model without a redraw; ResetState calls PutControls afterwards.
void CUpdaterDlg::ForgetPackage(int startCheckMode)
{
    state_.ForgetPackage(startCheckMode);
    for (int r = 0; r < MaxTargets; ++r) {
        DialogControl& box = model_.Control(ControlId::FirstTargetBox + r);
        box.text.clear();
        box.enabled = false;
    }
    for (int id : {ControlId::SkipBox, ControlId::BackupBox, ControlId::UpdateButton}) model_.Enable(id, false);
    // The qualified calls reset one part of the state each, so the link settings chosen at
    // start-up are not named here.
    state_.PackageState::Reset();
    state_.RunState::Reset();
}

// Also starts the automatic run, so it must not be called from within that run; ForgetPackage is
// the part both can use.
void CUpdaterDlg::ResetState()
{
    state_.packagePath.clear();
    ForgetPackage(CheckModeVerify);
    model_.Enable(ControlId::CheckVersionButton, false);
    for (int id : {ControlId::RadioAll, ControlId::RadioSelect, ControlId::RadioVerify, ControlId::RadioSum})
        model_.Enable(id, false);

    PutControls();
    OnLinkTypeChanged();

    if (state_.automaticMode == 1) {
        PumpMessages();
        RunAutomatic();
    }
}

void CUpdaterDlg::LoadDefaultPackage()
{
    DisableAllControls();

    // The default package is looked for in the current folder, not beside the program.
    state_.packagePath = JoinPath(CurrentFolder(), UpdaterText::DefaultPackageName);
    PutControls();

    if (LoadPackage()) {
        ShowTargetList();
        ApplyPackageOptions();
    } else {
        Quit();  // LoadPackage has shown its messages
    }

    // Whatever the package says: no single targets, same versions passed, no backup.
    state_.operationMode = OperationModeAll;
    // Set after ApplyPackageOptions so that these values win over the package's own. The header
    // fields change along with the state, which keeps later readers of either in agreement.
    state_.checkMode = CheckModeSum;
    state_.package.header.multiSelectOption = 0;
    state_.package.header.skipOption = 1;
    state_.package.header.backupOption = 0;
    state_.skipSameVersion = true;
    state_.backupParameters = false;

    PutControls();
    UpdateControlStates();
}

// The leading :: is needed because this method's name hides the free function.
int CUpdaterDlg::LoadPackage()
{
    SignaturePolicy policy;
    policy.required = options_.requireSignature;
    policy.sayWhenOff = options_.signatureNotice;
    return ::LoadPackage(state_.packagePath, state_.automaticMode != 0, state_.stationFolder, state_.package,
                         controller_, policy);
}

void CUpdaterDlg::DeleteWorkFiles() { ::DeleteWorkFiles(state_.package); }

void CUpdaterDlg::EndDialog(int result)
{
    // Set before the front end is called, so Ended() is already true if it looks back. Nothing is
    // unwound here: the caller has to return by itself, as OnInitDialog does.
    ended_ = true;
    endResult_ = result;
    frontEnd_.EndDialog(result);
}
