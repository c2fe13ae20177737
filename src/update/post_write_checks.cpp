// The checks after a target's flash was written: read it back and compare
// with the image file, or ask the target for its check value or OK mark.
#include <cstdio>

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
    // Bytes read back beyond the file's length are not compared.
    uint8_t chunk[4096];
    uint32_t k = 0;
    bool same = true;
    size_t got;
    while (same && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (size_t j = 0; j < got; ++j, ++k) {
            if (k >= MaxImageSize || k >= readCount || chunk[j] != buffer[k]) {
                same = false;
                break;
            }
        }
    }
    if (std::ferror(file)) same = false;
    std::fclose(file);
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

}  // namespace

int CUpdateController::CheckSumOnTarget(int row)
{
    CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    const uint8_t t = entry.targetId;
    const uint8_t slots = state_.package.header.infoSlotCount;

    // The target computes its check value over the range.
    if (!engine->RequestInfo(t, entry.startAddress, entry.checkEndAddress, slots)) return 0;
    const uint32_t value = SlotCheckOf(engine->ParseInfo(slots), t);

    const bool fullWord = entry.checkKind == CheckCrcVerifyOrSum || entry.checkKind == CheckCrcNone;
    const uint32_t mask = fullWord ? 0xFFFFFFFFu : 0x0000FFFFu;
    if ((value & mask) == (entry.checkValue & mask)) return 1;
    ReportError(t, ErrChecksum, StepCheckUpdate, 0);
    return 0;
}

int CUpdateController::CheckTargetOk(int row)
{
    CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return 0;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    const uint8_t t = entry.targetId;
    const uint8_t slots = state_.package.header.infoSlotCount;

    if (!engine->RequestInfo(t, entry.startAddress, entry.checkEndAddress, slots)) return 0;
    const uint32_t value = SlotCheckOf(engine->ParseInfo(slots), t);
    // The letters O and K in the upper half.
    if ((value >> 16) == 0x4F4Bu) return 1;
    ReportError(t, ErrChecksum, StepCheckUpdate, 0);
    return 0;
}
