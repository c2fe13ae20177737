// The decisions an update run makes from the package and the settings alone:
// which rows it takes, the hops of a route, a target's line speed, the check
// after a write, the network module's file names and the fixed pauses. The
// run acts on them and `plan` prints them, so both always agree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/link_address.h"
#include "package/package_format.h"
#include "update/controller_state.h"

// Fixed pauses of a run, in seconds (what the product needs to answer again).
constexpr unsigned PauseAfterVersionAnswer = 2;  // "VI?" answered, before the table is read
constexpr unsigned PauseAfterRebootUpdate = 5;   // "RBUPDATE" answered
constexpr unsigned PauseBeforeReopen = 1;        // a closed COM port, before it opens again
constexpr unsigned PauseAfterSwitch = 1;         // 'X' over TCP, before the next target is asked
constexpr unsigned PauseAfterWrite = 5;          // the target finishes writing its flash
constexpr unsigned PauseSameVersion = 3;         // a row passed as the same version
constexpr unsigned PauseBeforeCloseSwitch = 5;   // before the switch back to 01 -> 02 and "RBNORM"
constexpr unsigned PauseAfterCloseReboot = 5;    // after "RBNORM" or "RBINIT" was confirmed
constexpr unsigned PauseAfterModuleReboot = 10;  // the network module back in its application

// Does the run over this link bit take row i: selected and marked for the link.
bool RowTakenOnLink(const ControllerState& state, int row, uint8_t linkBit);

// Why a run over a link of the kind never writes the row, whatever is
// selected: "Ethernet only", "RS-232C only", "marked for no link"; empty
// when the run writes it (on Ethernet the network module's rows too).
std::string RowLinkRefusal(const TargetEntry& entry, LinkKind kind);
// The link in the operator's words: "RS-232C", "Ethernet".
const char* LinkDisplayName(LinkKind kind);
// Each row of the package that a run over the kind leaves out, in table
// order, with what the operator is told: "12:NET: not written over RS-232C: Ethernet only".
struct LeftOutRow {
    uint8_t targetId;
    std::string text;
};
std::vector<LeftOutRow> LeftOutRows(const PackageData& package, LinkKind kind);

// One hop of a route: target `from` hands the service link on to `to`.
struct RouteHop {
    uint8_t from;
    uint8_t to;
};
// The hops that lead from the target the link is at (0: none yet) to `to`
// along to's route. false when the walk cannot get there: no row for `to`, a
// route that does not end with it, or no hop to make.
bool RouteHops(const PackageData& package, uint8_t from, uint8_t to, std::vector<RouteHop>& hops);

// The speed index of a target after it is connected over RS-232C: the
// operator's, at most the target's row's maximum.
uint8_t TargetBaudIndex(const ControllerState& state, uint8_t targetId);

// The check after a row's write, by its check kind and the check mode, as
// the check kinds' table gives it (package/check_kinds.h).
enum PostWriteCheckChoice {
    CheckChoiceReadBack,  // read the range back and compare it with the image file
    CheckChoiceSum16,     // the target's check value, low 16 bits compared
    CheckChoiceSum32,     // the target's check value, all 32 bits compared
    CheckChoiceOkMark,    // the target's OK mark
    CheckChoiceNone,      // none: the write counts as good
    CheckChoiceRefused,   // a kind no row of a loaded package carries
};
PostWriteCheckChoice ChoosePostWriteCheck(uint8_t checkKind, int checkMode);
const char* PostWriteCheckText(PostWriteCheckChoice choice);

// The TFTP file name of a network module row: "BL_%s_%04X.bcd" for a
// bootloader, "%s_%04X.bcd" for the other kinds.
std::string NetworkImageFileName(const TargetEntry& entry);
