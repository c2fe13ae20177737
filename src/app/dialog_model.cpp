/*
 * Builds the fixed set of dialog controls once, in the constructor, and gives access to them by
 * id. Reads and writes of a control's state go through Control(), which ends the program for an id
 * that is not in the list. Radio groups have no object of their own: RadioIndex and SetRadioIndex
 * treat a run of consecutive ids as one group, so the numbering in ControlId is part of the logic.
 */
#include "app/dialog_model.h"

#include <cstdio>
#include <cstdlib>

#include "update/controller_state.h"

namespace {

DialogControl Make(int id, ControlKind kind, const char* text, bool shown)
{
    DialogControl c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.shown = shown;
    // A list starts with nothing selected; the default 0 would mean its first entry, which does
    // not exist while the list is empty.
    if (kind == ControlKind::DropDownList) c.value = -1;
    return c;
}

}  // namespace

CDialogModel::CDialogModel()
{
    using namespace ControlId;
    controls_ = {
        Make(RadioRs232c, ControlKind::Radio, "RS-232C", true),
        Make(RadioEthernet, ControlKind::Radio, "ETHERNET", true),
        Make(RadioIeee1394, ControlKind::Radio, "IEEE1394", false),
        Make(PortList, ControlKind::DropDownList, "", true),
        Make(BaudList, ControlKind::DropDownList, "", false),
        Make(IpAddress, ControlKind::IpAddress, "", true),
        Make(PortEdit, ControlKind::Edit, "", false),
        Make(PackagePathEdit, ControlKind::Edit, "", false),
        Make(ModelNameEdit, ControlKind::Edit, "", false),
        Make(RevisionEdit, ControlKind::Edit, "", false),
        Make(PackageKeyEdit, ControlKind::Edit, "", false),
        Make(SelectButton, ControlKind::Button, "Select", false),
    };
    // Row r gets id FirstTargetBox + r and a label counted from one: row 0 is id 1010 with "01",
    // row 19 is id 1029 with "20".
    for (int r = 0; r < 20; ++r) {
        char label[4];
        std::snprintf(label, sizeof label, "%02d", r + 1);
        controls_.push_back(Make(FirstTargetBox + r, ControlKind::CheckBox, label, false));
    }
    const DialogControl rest[] = {
        Make(RadioAll, ControlKind::Radio, "All", false),
        Make(RadioSelect, ControlKind::Radio, "Select", false),
        Make(RadioVerify, ControlKind::Radio, "Verify", false),
        Make(RadioSum, ControlKind::Radio, "Sum", false),
        Make(BackupBox, ControlKind::CheckBox, "Backup the setting of the product. ", false),
        Make(SkipBox, ControlKind::CheckBox, "Pass the update of the same version. ", false),
        Make(CheckCommButton, ControlKind::Button, "Check communication", true),
        Make(CheckVersionButton, ControlKind::Button, "Check Version", false),
        Make(UpdateButton, ControlKind::Button, "Update", true),
        Make(QuitButton, ControlKind::Button, "Quit", true),
        Make(Ok, ControlKind::Button, "OK", false),
        Make(Cancel, ControlKind::Button, "Cancel", false),
    };
    controls_.insert(controls_.end(), std::begin(rest), std::end(rest));
}

DialogControl& CDialogModel::Control(int id)
{
    // The returned reference points into controls_, which grows only in the constructor, so it
    // stays good for as long as the model lives unchanged in place.
    for (DialogControl& c : controls_)
        if (c.id == id) return c;
    std::fprintf(stderr, "no dialog control %d\n", id);
    std::abort();
}

// The cast is sound because the other overload only searches the list and changes nothing.
const DialogControl& CDialogModel::Control(int id) const { return const_cast<CDialogModel*>(this)->Control(id); }

int CDialogModel::RadioIndex(int firstId, int count) const
{
    for (int i = 0; i < count; ++i)
        if (Control(firstId + i).value) return i;
    return -1;
}

void CDialogModel::SetRadioIndex(int firstId, int count, int index)
{
    // An index outside the group, such as -1, unticks every button.
    for (int i = 0; i < count; ++i) Control(firstId + i).value = (i == index) ? 1 : 0;
}

bool CDialogModel::ProductVersionsEnabled() const
{
    const int link = RadioIndex(ControlId::RadioRs232c, 3);
    return IsEnabled(ControlId::CheckVersionButton) && (link == LinkRS232C || link == LinkEthernet);
}
