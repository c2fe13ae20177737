// The information frame: model code, word A, k slot versions, word B and k
// check values, 12 + 6k bytes in all. The addressed target computes its
// check value over the requested range.
#include "product.h"

uint32_t CProduct::CheckValue(int target, uint32_t start, uint32_t end) const
{
    const CFlash& flash = flash_[target];
    switch (config_.targets[target].checkKind) {
    case 2:
    case 5: return flash.WordCrc(start, end);
    case 6: {
        // "OK" when the last program transfer reached its last block.
        uint32_t mark = lastWriteComplete_[target] ? 0x4F4Bu : 0x4E47u;  // "OK" / "NG"
        return (mark << 16) | (flash.ByteSum(start, end) & 0xFFFFu);
    }
    default: return flash.ByteSum(start, end);
    }
}

void CProduct::HandleInfo(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs)
{
    uint8_t id = f[2];
    uint32_t start = Be32(f.data() + 3);
    uint32_t end = Be32(f.data() + 7);
    if (end < start || end - start >= 0x1000000u) {
        AnswerError(ch, 'I', id, 0xE4, "'I' range " + Hex8(start) + "-" + Hex8(end), nowMs);
        return;
    }
    const SimFaults& faults = config_.faults;
    uint16_t model = faults.reportModelSet ? faults.reportModel : config_.model;
    std::vector<uint8_t> fields;
    PutBe32(fields, (uint32_t(config_.codeHigh) << 16) | model);
    PutBe16(fields, config_.wordA);
    int k = config_.slots;
    for (int s = 0; s < k; ++s) PutBe16(fields, config_.targets[s + 1].exists ? versions_[s + 1] : 0);
    PutBe16(fields, config_.wordB);
    std::string checkNote;
    for (int s = 0; s < k; ++s) {
        uint32_t value = 0;
        if (s + 1 == id) {
            value = CheckValue(id, start, end);
            if (faults.checkMismatch == 0 || faults.checkMismatch == id) {
                value ^= config_.targets[id].checkKind == 6 ? 0xFFFF0000u : 0x00000101u;
                checkNote = " (fault: check value altered)";
            }
            checkNote = " check " + Hex8(value) + checkNote;
        }
        PutBe32(fields, value);
    }
    log_.Line(ch.name, "info " + Hex8(start) + "-" + Hex8(end) + " k " + std::to_string(k) + checkNote);
    Answer(ch, 'I', {BuildFrame('I', id, fields)}, nowMs, 0);
}
