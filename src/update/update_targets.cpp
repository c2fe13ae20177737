// The per-target loop: for every selected row of the run's link, in table
// order: pass it when it carries the same version (confirmed by the target
// where it can be), route to its target,
// write its image and check it, with the parameter block saved and written
// back around target 01.
#include <string>

#include "package/check_kinds.h"
#include "package/image_check.h"
#include "report/error_codes.h"
#include "update/run_rules.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

int CUpdateController::UpdateTargets()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const uint8_t linkBit = PackageLinkMaskOf(engine->Traits().kind);
    uint8_t previousTarget = 0;

    auto routeTo = [&](uint8_t t) -> int {
        // Target 01 is where the link starts; it is never switched to.
        const uint8_t from = previousTarget;
        previousTarget = t;
        return t == 1 ? 1 : SwitchToTarget(from, t);
    };

    // routed: the link already leads to the row's target.
    auto updateRow = [&](int i, bool routed) -> int {
        const TargetEntry& row = state_.package.targets[size_t(i)];
        const uint8_t t = row.targetId;
        if (!routed && !routeTo(t)) return 0;

        ShowProgress(t, RunActivity::UpdateStart, "Updating start...", 0, 0);
        const bool aroundParameters = t == 1 && state_.backupParameters;
        if (aroundParameters && !BackupParameters()) return 0;

        std::unique_ptr<uint8_t[]> image = NewImageBuffer();
        if (!image) return 0;
        uint32_t length = 0;
        uint32_t sum = 0;
        std::string changed;
        if (!LoadImageAndCheck(row, image.get(), &length, &sum, &changed)) {
            if (!changed.empty()) ReportImageChanged(t, changed);
            return 0;
        }
        // The block's mark is on disk before the area can be accepted; from
        // the accepted area on the target may erase the block.
        if (aroundParameters && !WriteParameterMark()) return 0;
        if (engine->DeclareArea(t, AreaProgram, row.versionNumber, row.startAddress, row.endAddress) != ErrNone)
            return 0;
        if (aroundParameters) state_.parameterBlockAtRisk = true;
        if (engine->SendProgramBlocks(t, row.startAddress, row.endAddress, image.get(), length) != ErrNone) return 0;

        // The target finishes writing its flash before it can be asked.
        WaitSeconds(PauseAfterWrite);
        if (!PostWriteCheck(i, image.get())) return 0;
        if (aroundParameters && !RestoreParameters()) return 0;
        return 1;
    };

    for (int i = 0; i < MaxTargets; ++i) {
        const TargetEntry& row = state_.package.targets[size_t(i)];
        if (!RowTakenOnLink(state_, i, linkBit)) continue;
        ++state_.targetsDone;

        // A target that says it has the version is asked for its check
        // value first where it can answer: a failed write may have left
        // the new version with a bad flash.
        bool routed = false;
        int same = SameVersionRefuted;
        if (state_.skipSameVersion && IsSameVersion(i)) {
            same = SameVersionConfirmed;
            if (CanConfirmOnTarget(i)) {
                routed = true;
                same = routeTo(row.targetId) ? ConfirmSameVersion(i) : SameVersionUnanswered;
            }
        }
        if (same == SameVersionConfirmed) {
            ShowProgress(row.targetId, RunActivity::Passing, "Pass update. (The same version.)", 0, 0);
            WaitSeconds(PauseSameVersion);
            continue;
        }
        if (same == SameVersionUnanswered || !updateRow(i, routed)) {
            SettleParameterBlock(false);
            return 0;
        }
    }
    return 1;
}

int CUpdateController::PostWriteCheck(int row, uint8_t* buffer)
{
    if (row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    switch (PostWriteStepOf(entry.checkKind, state_.checkMode == CheckModeVerify)) {
    case PostWriteReadBack: return VerifyByReadBack(row, buffer);
    case PostWriteTargetValue: return CheckSumOnTarget(row);
    case PostWriteOkMark: return CheckTargetOk(row);
    case PostWriteNone: return 1;
    case PostWriteFail: return 0;
    }
    return 0;
}
