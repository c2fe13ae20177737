// The dialog's data exchange: fields to controls (put) and back (take).
#include "app/updater_dlg.h"
#include "link/serial_link.h"

// Both directions pass through model_, and the order of each pair matters: the front end fills the
// model before the fields are read from it, and the fields are in the model before it is shown.
// Swapped, either would pass on old values.
void CUpdaterDlg::UpdateData(bool take)
{
    if (take) {
        frontEnd_.TakeControls(model_);
        TakeFields();
    } else {
        PutFields();
        frontEnd_.Refresh(model_);
    }
}

void CUpdaterDlg::TakeFields()
{
    using namespace ControlId;
    state_.linkType = model_.RadioIndex(RadioRs232c, 3);
    state_.comPortIndex = model_.Control(PortList).value;
    // The list holds the numbered ports first and the found devices after them, so value
    // SerialPortCount + 2 picks portDevices_[2]. For a smaller value the unsigned subtraction
    // wraps, but the first test already rejects it. An entry beyond the devices leaves the path
    // empty.
    const size_t entry = size_t(state_.comPortIndex) - SerialPortCount;
    state_.comPortDevice = state_.comPortIndex >= int(SerialPortCount) && entry < portDevices_.size()
                               ? portDevices_[entry]
                               : std::string();
    state_.baudIndex = model_.Control(BaudList).value;
    state_.ipAddress = model_.Control(IpAddress).address;
    // The operations read the address from ipOctets, as taken from the control.
    state_.ipOctets = state_.ipAddress;
    state_.portText = model_.Control(PortEdit).text;
    state_.checkMode = model_.RadioIndex(RadioVerify, 2);
    state_.operationMode = model_.RadioIndex(RadioAll, 2);
    state_.backupParameters = model_.Control(BackupBox).value != 0;
    state_.skipSameVersion = model_.Control(SkipBox).value != 0;
    for (int r = 0; r < MaxTargets; ++r) state_.targetSelected[r] = model_.Control(FirstTargetBox + r).value != 0;
    state_.packagePath = model_.Control(PackagePathEdit).text;
    state_.modelNameCopy = model_.Control(ModelNameEdit).text;
    state_.packageRevisionCopy = model_.Control(RevisionEdit).text;
    // A non-empty key is what counts as a loaded package, so a key set only in the state is lost
    // at the next take unless it was put first.
    state_.packageKeyText = model_.Control(PackageKeyEdit).text;
}

// The counterpart of TakeFields: a field added to one belongs in the other, or the next take
// overwrites it with the control's old value. comPortDevice and ipOctets are not put, since taking
// derives them from the port list and the address.
void CUpdaterDlg::PutFields()
{
    using namespace ControlId;
    model_.SetRadioIndex(RadioRs232c, 3, state_.linkType);
    model_.Control(PortList).value = state_.comPortIndex;
    model_.Control(BaudList).value = state_.baudIndex;
    model_.Control(IpAddress).address = state_.ipAddress;
    model_.Control(PortEdit).text = state_.portText;
    model_.SetRadioIndex(RadioVerify, 2, state_.checkMode);
    model_.SetRadioIndex(RadioAll, 2, state_.operationMode);
    model_.Control(BackupBox).value = state_.backupParameters ? 1 : 0;
    model_.Control(SkipBox).value = state_.skipSameVersion ? 1 : 0;
    for (int r = 0; r < MaxTargets; ++r) model_.Control(FirstTargetBox + r).value = state_.targetSelected[r] ? 1 : 0;
    model_.Control(PackagePathEdit).text = state_.packagePath;
    model_.Control(ModelNameEdit).text = state_.modelNameCopy;
    model_.Control(RevisionEdit).text = state_.packageRevisionCopy;
    model_.Control(PackageKeyEdit).text = state_.packageKeyText;
}
