// Which controls the operator may use: all off during an operation, and
// after it the rules that follow the loaded package and the chosen link.
#include "app/updater_dlg.h"

// Takes the controls before switching them off, so that the operator's latest entries are in the
// state when PutControls shows the fields again.
void CUpdaterDlg::DisableAllControls()
{
    using namespace ControlId;
    TakeControls();
    // These loops rely on the control ids being consecutive; an id added inside a range is
    // switched off with the others.
    for (int id = RadioRs232c; id <= BaudList; ++id) model_.Enable(id, false);
    for (int id = PackagePathEdit; id <= SelectButton; ++id) model_.Enable(id, false);
    for (int id = FirstTargetBox; id <= LastTargetBox; ++id) model_.Enable(id, false);
    for (int id : {IpAddress, PortEdit, CheckCommButton, CheckVersionButton, RadioAll, RadioSelect, RadioVerify,
                   RadioSum, SkipBox, BackupBox, UpdateButton, QuitButton})
        model_.Enable(id, false);
    model_.keptBlockActions = false;
    PutControls();
}

namespace {

// The first allowed of the given links, LinkNone when none is.
int FirstAllowed(uint32_t flags, std::initializer_list<int> links)
{
    // Bit n of flags allows link n, and the order of the list is the order of preference.
    for (int link : links)
        if (flags & (1u << link)) return link;
    return LinkNone;
}

}  // namespace

// Reads the link type from the state, so it has to run after that is settled. With IEEE 1394 or no
// link, all four controls are off.
void CUpdaterDlg::EnableLinkSettings()
{
    using namespace ControlId;
    const bool serial = state_.linkType == LinkRS232C;
    const bool network = state_.linkType == LinkEthernet;
    model_.Enable(PortList, serial);
    model_.Enable(BaudList, serial);
    model_.Enable(IpAddress, network);
    model_.Enable(PortEdit, network);
}

// Takes the controls, corrects the state to what the package allows, sets what is enabled and puts
// the result back.
void CUpdaterDlg::UpdateControlStates()
{
    using namespace ControlId;
    TakeControls();

    const uint32_t flags = state_.package.header.linkFlags;
    const bool serialAllowed = flags & 1u;
    const bool networkAllowed = flags & 2u;
    const bool firewireAllowed = flags & 4u;
    model_.Enable(RadioRs232c, serialAllowed);
    // An Ethernet choice that is not allowed moves to IEEE 1394 first, and the chain below then
    // checks that link. With flags 5 it stays there; with flags 1 it goes on to RS-232C.
    if (!networkAllowed && state_.linkType == LinkEthernet) state_.linkType = LinkIEEE1394;
    model_.Enable(RadioEthernet, networkAllowed);
    model_.Enable(RadioIeee1394, firewireAllowed);

    // Only a missing or disallowed choice is replaced, so an allowed one survives a new package.
    // With flags 6, RS-232C becomes Ethernet.
    if (state_.linkType == LinkNone)
        state_.linkType = FirstAllowed(flags, {LinkRS232C, LinkEthernet, LinkIEEE1394});
    else if (state_.linkType == LinkRS232C && !serialAllowed)
        state_.linkType = FirstAllowed(flags, {LinkEthernet, LinkIEEE1394});
    else if (state_.linkType == LinkIEEE1394 && !firewireAllowed)
        state_.linkType = FirstAllowed(flags, {LinkRS232C, LinkEthernet});

    EnableLinkSettings();

    for (int id = PackagePathEdit; id <= SelectButton; ++id) model_.Enable(id, true);

    for (int r = 0; r < MaxTargets; ++r)
        model_.Enable(FirstTargetBox + r,
                      state_.package.targets[r].targetId != 0 && state_.operationMode == OperationModeSelect);

    const bool multiSelect = state_.package.header.multiSelectOption == 1;
    if (!multiSelect) state_.operationMode = OperationModeAll;
    model_.Enable(RadioAll, multiSelect);
    model_.Enable(RadioSelect, multiSelect);

    const bool loaded = !state_.packageKeyText.empty();
    model_.Enable(RadioVerify, loaded);
    model_.Enable(RadioSum, loaded);

    // Without the option the setting is cleared as well as its box greyed, or a tick left from an
    // earlier package would still count. The backup option below works the same way.
    const bool skip = state_.package.header.skipOption == 1;
    if (!skip) state_.skipSameVersion = false;
    model_.Enable(SkipBox, skip);

    const bool backup = state_.package.header.backupOption == 1;
    if (!backup) state_.backupParameters = false;
    model_.Enable(BackupBox, backup);

    model_.Enable(CheckCommButton, true);
    model_.Enable(QuitButton, true);
    model_.Enable(CheckVersionButton, loaded);
    model_.Enable(UpdateButton, loaded);

    // The folder is searched again at each call, so the text follows a block that was restored or
    // discarded. An empty text means no block is kept; the command line takes its exit status for
    // those two commands from it.
    KeptBlock kept;
    model_.keptBlockText =
        FindKeptBlock(controller_.ParameterWorkFolder(), kept) ? KeptBlockSummary(kept) : std::string();
    model_.keptBlockActions = !model_.keptBlockText.empty();

    // Comes last so that the corrected link, mode and ticks reach the controls.
    PutControls();
}
