// The target check boxes after a load or a change of link or operation mode,
// and the option boxes that the package allows.
#include <cstdio>

#include "app/updater_dlg.h"

namespace {
// Stands in for the label of a row the link cannot write, and is compared below to recognise such
// rows.
constexpr const char* NotOverThisLink = "--:-----";
}

void CUpdaterDlg::ShowTargetList()
{
    TakeControls();

    const PackageHeader& header = state_.package.header;
    state_.modelNameCopy = header.modelName;
    state_.packageRevisionCopy = header.packageRevision;
    // No model name means no package: the key text stays empty, and the run recorder relies on
    // that. Otherwise it is eight hex digits, 0x1A2B giving "00001A2B".
    if (header.modelName.empty()) {
        state_.packageKeyText.clear();
    } else {
        char key[16];
        std::snprintf(key, sizeof key, "%08X", unsigned(header.packageKey));
        state_.packageKeyText = key;
    }

    for (int r = 0; r < MaxTargets; ++r) {
        DialogControl& box = model_.Control(ControlId::FirstTargetBox + r);
        const TargetEntry& row = state_.package.targets[r];
        // Id 0 marks an unused row; its box is cleared so nothing remains from an earlier package.
        if (row.targetId == 0) {
            state_.targetSelected[r] = false;
            box.text.clear();
            box.enabled = false;
            continue;
        }
        char label[64];
        std::snprintf(label, sizeof label, "%02d:%s%s", row.targetId, row.name.c_str(), ImageKindSuffix(row.imageKind));
        box.text = label;

        bool writable = false;
        bool linkKnown = true;
        if (state_.linkType == LinkRS232C)
            writable = row.linkMask & LinkMaskRs232c;
        else if (state_.linkType == LinkEthernet)
            writable = row.linkMask & (LinkMaskEthernet | LinkMaskBootloader);
        else
            linkKnown = false;

        if (linkKnown && !writable) box.text = NotOverThisLink;
        // Ticks are set afresh from the link, so earlier choices are lost. A row with only the
        // RS-232C bit is unticked and disabled on Ethernet.
        state_.targetSelected[r] = linkKnown && writable;
        box.enabled = linkKnown && writable;

        if (state_.operationMode == OperationModeAll) {
            // Every row the link can write is ticked and cannot be changed.
            if (!box.text.empty() && box.text != NotOverThisLink) state_.targetSelected[r] = true;
            box.enabled = false;
        } else if (box.text.empty()) {
            box.enabled = false;
        }
    }

    PutControls();
}

// Only the value 1 turns an option on. A station takes the skip setting from its own information,
// not the package header, and never backs up parameters.
void CUpdaterDlg::ApplyPackageOptions()
{
    TakeControls();
    if (state_.automaticMode) {
        state_.skipSameVersion = state_.infoSkip == 1;
        state_.backupParameters = false;
    } else {
        state_.skipSameVersion = state_.package.header.skipOption == 1;
        state_.backupParameters = state_.package.header.backupOption == 1;
    }
    PutControls();
}
