// The checks after a target's flash was written: read it back and compare
// with the image file, or ask the target for its check value or OK mark. The
// same questions confirm a target that says it already carries a row's
// version before the row is passed over.
#include <cstdio>

#include "package/check_kinds.h"
#include "package/image_check.h"
#include "report/error_codes.h"
#include "update/update_controller.h"

int CUpdateController::VerifyByReadBack(int row, uint8_t* buffer)
{
    CTargetProtocol* engine = Engine();
    if (!engine || !buffer || row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    const uint8_t t = entry.targetId;

    uint32_t readCount = 0;
    if (!engine->ReadBack(t, entry.startAddress, entry.endAddress, buffer, &readCount)) return 0;

    std::FILE* file = std::fopen(entry.imagePath.c_str(), "rb");
    if (!file) {
        ReportError(t, ErrVerify, StepVerify, 0);
        return 0;
    }
    // Bytes read back beyond the file's length are not compared. The file is
    // read again here, so it must still hold the package's bytes: else the
    // read-back would be compared with whatever was put in its place.
    uint8_t chunk[4096];
    uint32_t k = 0;
    bool same = true;
    size_t got;
    CImageFingerprinter fingerprinter;
    while (same && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        fingerprinter.Add(chunk, got);
        for (size_t j = 0; j < got; ++j, ++k) {
            if (k >= MaxImageSize || k >= readCount || chunk[j] != buffer[k]) {
                same = false;
                break;
            }
        }
    }
    if (std::ferror(file)) same = false;
    std::fclose(file);
    if (same && entry.fingerprinted && fingerprinter.Finish() != entry.unpackedFingerprint) {
        ReportImageChanged(t, ImageChangedText(entry));
        return 0;
    }
    if (!same) {
        ReportError(t, ErrVerify, StepVerify, 0);
        return 0;
    }
    return 1;
}

namespace {

// The target's check value for its own ID (slot ID - 1).
uint32_t SlotCheckOf(const TargetInfo& info, uint8_t targetId)
{
    if (targetId < 1 || targetId > info.slotChecks.size()) return 0;
    return info.slotChecks[targetId - 1u];
}

// Has the row's target compute its check value over startAddress ..
// checkEndAddress: 1 with the value of its own slot, 0 when the request
// failed (RequestInfo has reported it).
int AskSlotCheck(CTargetProtocol& engine, const ControllerState& state, const TargetEntry& entry, uint32_t* value)
{
    const uint8_t slots = state.package.header.infoSlotCount;
    if (!engine.RequestInfo(entry.targetId, entry.startAddress, entry.checkEndAddress, slots)) return 0;
    *value = SlotCheckOf(engine.ParseInfo(slots), entry.targetId);
    return 1;
}

// The letters O and K in the upper half.
bool HasOkMark(uint32_t value) { return (value >> 16) == 0x4F4Bu; }

}  // namespace

int CUpdateController::CheckSumOnTarget(int row)
{
    CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    uint32_t value = 0;
    if (!AskSlotCheck(*engine, state_, entry, &value)) return 0;

    if (CheckValueMatches(entry.checkKind, value, entry.checkValue)) return 1;
    ReportError(entry.targetId, ErrChecksum, StepCheckUpdate, 0);
    return 0;
}

int CUpdateController::CheckTargetOk(int row)
{
    CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    uint32_t value = 0;
    if (!AskSlotCheck(*engine, state_, entry, &value)) return 0;

    if (HasOkMark(value)) return 1;
    ReportError(entry.targetId, ErrChecksum, StepCheckUpdate, 0);
    return 0;
}

bool CUpdateController::CanConfirmOnTarget(int row) const
{
    if (row < 0 || row >= MaxTargets) return false;
    return CheckKindRuleOf(state_.package.targets[size_t(row)].checkKind).targetCheck != TargetCheckNone;
}

int CUpdateController::ConfirmSameVersion(int row)
{
    CTargetProtocol* engine = Engine();
    if (!engine || !CanConfirmOnTarget(row)) return SameVersionUnanswered;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    uint32_t value = 0;
    if (!AskSlotCheck(*engine, state_, entry, &value)) return SameVersionUnanswered;

    // A version written before a failed write or check says nothing about the flash.
    const bool carriesImage = CheckKindRuleOf(entry.checkKind).targetCheck == TargetCheckOkMark
                                  ? HasOkMark(value)
                                  : CheckValueMatches(entry.checkKind, value, entry.checkValue);
    return carriesImage ? SameVersionConfirmed : SameVersionRefuted;
}
