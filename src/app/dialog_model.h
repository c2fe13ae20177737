// The main dialog as data: every control of template 102 with its value,
// text, enabled and shown flags. The controller changes it; a front end
// draws it and writes the operator's changes back into it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ControlId {
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int RadioRs232c = 1000;  // first of the link group
constexpr int RadioEthernet = 1001;
constexpr int RadioIeee1394 = 1002;
constexpr int PortList = 1003;
constexpr int BaudList = 1004;
constexpr int PackagePathEdit = 1005;
constexpr int ModelNameEdit = 1006;
constexpr int RevisionEdit = 1007;
constexpr int PackageKeyEdit = 1008;
constexpr int SelectButton = 1009;
constexpr int FirstTargetBox = 1010;  // 1010..1029, rows 0..19
constexpr int LastTargetBox = 1029;
constexpr int RadioVerify = 1030;  // first of the check-mode group
constexpr int RadioSum = 1031;
constexpr int RadioAll = 1032;  // first of the operation-mode group
constexpr int RadioSelect = 1033;
constexpr int CheckCommButton = 1038;
constexpr int CheckVersionButton = 1039;
constexpr int UpdateButton = 1040;
constexpr int QuitButton = 1041;
constexpr int PortEdit = 1046;
constexpr int BackupBox = 1047;
constexpr int IpAddress = 1053;
constexpr int SkipBox = 1054;
}  // namespace ControlId

// System menu command of the About box.
constexpr int AboutCommand = 16;

enum class ControlKind { Radio, CheckBox, Button, DropDownList, Edit, IpAddress };

struct DialogControl {
    int id = 0;
    ControlKind kind = ControlKind::Button;
    std::string text;                  // label of a button/box/radio, content of an edit
    int value = 0;                     // radio/check box: 1 ticked; list: selected index (-1 none)
    std::vector<std::string> items;    // drop-down list entries
    std::array<uint8_t, 4> address{};  // IP address control
    bool enabled = true;
    bool shown = true;
};

class CDialogModel {
public:
    CDialogModel();

    DialogControl& Control(int id);
    const DialogControl& Control(int id) const;
    const std::vector<DialogControl>& Controls() const { return controls_; }

    void Enable(int id, bool enabled) { Control(id).enabled = enabled; }
    bool IsEnabled(int id) const { return Control(id).enabled; }

    // Radio group starting at firstId with count buttons: the index of the
    // ticked one, -1 when none is ticked; Set ticks exactly that index.
    int RadioIndex(int firstId, int count) const;
    void SetRadioIndex(int firstId, int count, int index);

    std::string title;          // window title
    std::string aboutMenuText;  // system menu item of command 16, empty: none
    // A parameter block kept in the work folder: its path, time and source;
    // empty when there is none. Its Restore and Move aside buttons are
    // enabled with keptBlockActions.
    std::string keptBlockText;
    bool keptBlockActions = false;

    // The product's own versions (the button beside Check Version) are asked
    // over the link the Update button would use, while a package is loaded.
    bool ProductVersionsEnabled() const;

private:
    std::vector<DialogControl> controls_;
};
