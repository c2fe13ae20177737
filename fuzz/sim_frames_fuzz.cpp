// The simulator's frame reader fed the input byte by byte, compared with a
// small model of the frames the tool sends: 0xAA, a known letter (data
// frames: at most 1024 bytes by their length field), the 8-bit sum.
#include <string>
#include <vector>

#include "frames.h"
#include "support/fuzz_check.h"

namespace {

struct Event {
    bool frame;              // a frame taken, else bytes dropped
    bool checksum;           // dropped for its sum
    std::vector<uint8_t> bytes;
};

std::vector<Event> Model(const uint8_t* s, size_t n)
{
    std::vector<Event> events;
    size_t pos = 0;
    for (;;) {
        while (pos < n && s[pos] != FrameStart) ++pos;
        if (pos + 2 > n) return events;
        const uint8_t letter = s[pos + 1];
        size_t length = ToolFrameLength(letter);
        if (length == 0 && letter != 'D' && letter != 'P') {
            events.push_back({false, false, {}});
            pos += 2;
            continue;
        }
        if (length == 0) {
            if (pos + 6 > n) return events;
            const size_t data = size_t(s[pos + 4]) << 8 | s[pos + 5];
            if (data > 1024) {
                events.push_back({false, false, {}});
                pos += 6;
                continue;
            }
            length = data + 11;
        }
        if (pos + length > n) return events;
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < length; ++i) sum += s[pos + i];
        const bool good = uint8_t(sum) == s[pos + length - 1];
        events.push_back({good, !good, good ? std::vector<uint8_t>(s + pos, s + pos + length) : std::vector<uint8_t>{}});
        pos += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFrameReader reader;
    std::vector<Event> got;
    for (size_t i = 0; i < size; ++i) {
        const CFrameReader::Result result = reader.Feed(data[i], i);
        if (result == CFrameReader::ReadFrame) got.push_back({true, false, reader.Frame()});
        if (result == CFrameReader::ReadBad) {
            FUZZ_CHECK(!reader.Problem().empty(), "a dropped frame without a reason");
            got.push_back({false, reader.BadChecksum(), {}});
        }
    }
    const std::vector<Event> want = Model(data, size);
    FUZZ_CHECK(got.size() == want.size(), "%zu frames and drops, the rule says %zu", got.size(), want.size());
    for (size_t e = 0; e < got.size(); ++e) {
        FUZZ_CHECK(got[e].frame == want[e].frame && got[e].checksum == want[e].checksum && got[e].bytes == want[e].bytes,
                   "event %zu: %s, the rule says %s", e, got[e].frame ? "frame" : (got[e].checksum ? "bad sum" : "bad"),
                   want[e].frame ? "frame" : (want[e].checksum ? "bad sum" : "bad"));
    }
    // A frame left half way is dropped after its silence, and only then.
    if (reader.InFrame()) {
        FUZZ_CHECK(reader.CheckGap(size + FrameGapMs - 2) == CFrameReader::ReadMore, "dropped before its gap");
        FUZZ_CHECK(reader.CheckGap(size + FrameGapMs) == CFrameReader::ReadBad, "kept after its gap");
    }
    return 0;
}
