// The engine's frame receive (ReceiveFrame and ReceiveInfoFrame) over bytes
// from the input, compared frame by frame with a small model of the rule:
// skip to 0xAA, the letter sets the length (data frames: their length
// field), stop at the target's limit, test the target ID and the 8-bit sum.
#include <cstring>
#include <memory>

#include "protocol/target_protocol.h"
#include "support/feed_link.h"
#include "support/fuzz_check.h"
#include "support/quiet_protocol_owner.h"

namespace {

struct Expected {
    FrameResult result;
    size_t begin;    // where the frame starts in the stream
    size_t length;   // bytes of the frame read (0 when the stream ended first)
};

const char* Name(int result)
{
    static const char* const names[] = {"?",      "RxAck",     "RxNak",      "RxConnect",   "RxInfo",
                                        "RxData", "RxProgram", "RxError",    "RxTimeout",   "RxBadFrame",
                                        "RxChecksum", "RxReadFailed"};
    return result >= 1 && result <= 11 ? names[result] : "?";
}

// One receive starting at pos of the stream.
Expected Model(const uint8_t* s, size_t n, size_t pos, uint8_t target, bool info, uint32_t slots, bool closeAtEnd)
{
    const FrameResult ended = closeAtEnd ? RxReadFailed : RxTimeout;
    const size_t limit = IsSmallBlockTarget(target) ? 267 : 1035;
    while (pos < n && s[pos] != 0xAA) ++pos;
    if (pos + 2 > n) return {ended, pos, 0};
    const uint8_t letter = s[pos + 1];
    FrameResult result = RxBadFrame;
    size_t length = 4;
    bool lengthField = false;
    if (!info) {
        if (letter == 'A') result = RxAck;
        if (letter == 'N') result = RxNak;
        if (letter == 'C') result = RxConnect;
        if (letter == 'E') result = RxError, length = 5;
        if (letter == 'D') result = RxData, lengthField = true;
        if (letter == 'P') result = RxProgram, lengthField = true;
    } else {
        if (letter == 'C') result = RxConnect;
        if (letter == 'E') result = RxError, length = 5;
        if (letter == 'N') result = RxNak;
        if (letter == 'I') result = RxInfo, length = 6 * ((slots % 256) + 2);
    }
    if (lengthField) {
        if (pos + 6 > n) return {ended, pos, 0};
        length = 256u * s[pos + 4] + s[pos + 5] + 11;
    }
    const size_t read = length < limit ? length : limit;
    if (pos + read > n) return {ended, pos, 0};
    if (s[pos + 2] != target) result = RxBadFrame;
    if (length <= limit) {
        uint32_t sum = 0;
        for (size_t i = 0; i + 1 < length; ++i) sum += s[pos + i];
        if (uint8_t(sum) != s[pos + length - 1]) result = RxChecksum;
    }
    return {result, pos, read};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const uint8_t target = input.Byte();
    const uint32_t slots = input.Byte();
    const bool serial = flags & 1;
    const bool closeAtEnd = flags & 2;
    const uint8_t* stream = input.Rest();
    const size_t n = input.Left();

    CVirtualClock clock;
    auto link = std::make_unique<CFeedLink>(clock, stream, n, serial, closeAtEnd);
    CTargetProtocol engine(std::move(link), clock);
    CQuietProtocolOwner owner;
    engine.SetOwner(&owner);

    // Frames one after another, as the commands receive them; which table
    // each receive uses comes from the flags.
    size_t pos = 0;
    for (int round = 0; round < 64; ++round) {
        const bool info = (flags >> (2 + round % 6)) & 1;
        const uint32_t timeout = 1 + round % 2;
        const uint64_t before = clock.NowMicros();
        const FrameResult got =
            info ? engine.ReceiveInfoFrame(target, slots, timeout) : engine.ReceiveFrame(target, timeout);
        const Expected want = Model(stream, n, pos, target, info, slots, closeAtEnd);
        FUZZ_CHECK(got == want.result, "receive %d (%s table, target %u, %u slots) at %zu: %s, the rule says %s",
                   round, info ? "info" : "frame", target, slots, pos, Name(got), Name(want.result));
        if (want.length == 0) {
            // The stream ended: a silent one after the whole time-out and not later.
            if (got == RxTimeout) {
                const uint64_t waited = clock.NowMicros() - before;
                FUZZ_CHECK(waited >= timeout * 1000000u && waited <= timeout * 1000000u + 1100000u,
                           "a time-out of %u s took %llu us", timeout, static_cast<unsigned long long>(waited));
            }
            break;
        }
        FUZZ_CHECK(engine.ReceivedCount() == want.length, "frame of %zu bytes at %zu, the engine kept %u",
                   want.length, want.begin, engine.ReceivedCount());
        FUZZ_CHECK(std::memcmp(engine.ReceiveBuffer(), stream + want.begin, want.length) == 0,
                   "the engine's frame differs from the bytes received");
        if (got == RxInfo) {
            const TargetInfo parsed = engine.ParseInfo(slots);
            if (slots <= 20) {
                FUZZ_CHECK(parsed.code == (uint32_t(stream[want.begin + 3]) << 24 | uint32_t(stream[want.begin + 4]) << 16 |
                                           uint32_t(stream[want.begin + 5]) << 8 | stream[want.begin + 6]),
                           "info code");
            }
        }
        if (got == RxError) FUZZ_CHECK(engine.LastTargetError() == stream[want.begin + 3], "error code");
        pos = want.begin + want.length;
    }
    return 0;
}
