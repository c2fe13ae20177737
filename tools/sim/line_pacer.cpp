/*
 * Gives bytes arrival times in Put and releases them in Take once those times have passed;
 * lineFreeNs_ makes a later Put queue behind bytes still on the line.
 */
#include "line_pacer.h"

void CLinePacer::Put(const uint8_t* bytes, size_t n, uint64_t nowNs, uint32_t bitsPerSecond)
{
    const uint64_t byteNs = ByteNs(bitsPerSecond);
    uint64_t at = lineFreeNs_ > nowNs ? lineFreeNs_ : nowNs;
    for (size_t i = 0; i < n; ++i) {
        at += byteNs;
        bytes_.push_back({at, bytes[i]});
    }
    lineFreeNs_ = at;
}

size_t CLinePacer::Take(uint64_t nowNs, std::vector<uint8_t>& out, uint64_t* lastNs)
{
    size_t n = 0;
    while (!bytes_.empty() && bytes_.front().arrivesNs <= nowNs) {
        if (lastNs) *lastNs = bytes_.front().arrivesNs;
        out.push_back(bytes_.front().byte);
        bytes_.pop_front();
        ++n;
    }
    return n;
}

uint64_t CLinePacer::NextLookNs(uint64_t nowNs) const
{
    if (bytes_.empty()) return 0;
    const uint64_t last = bytes_.back().arrivesNs;
    uint64_t batch = bytes_.front().arrivesNs;
    if (batch < nowNs) batch = nowNs;
    // At 9600 bit/s two bytes put at 0 arrive at 1041666 and 2083332 ns, so the next look is at
    // 2041666.
    batch += 1000000;
    return last < batch ? last : batch;
}
