// The bootloader channel's text waits over the module's bytes from the input,
// compared wait by wait with a small model of the rule: the expected text
// counts only as a whole run of printable characters cut into pieces of its
// length from the last control character on. Then the commands' machines run
// over the same bytes.
#include <memory>
#include <string>

#include "protocol/target_protocol.h"
#include "report/error_codes.h"
#include "support/feed_link.h"
#include "support/fuzz_check.h"
#include "support/quiet_protocol_owner.h"

namespace {

const char* const Expected[] = {">", "#", "ok", "start tftp client"};

struct Outcome {
    int result;
    size_t end;   // stream position after the wait
};

Outcome Model(const uint8_t* s, size_t n, size_t pos, const std::string& expected, bool closeAtEnd)
{
    const size_t m = expected.size();
    std::string piece;
    for (; pos < n; ++pos) {
        const uint8_t c = s[pos];
        if (c < 32 || c == 127) {
            piece.clear();
            continue;
        }
        piece.push_back(char(c));
        if (piece.size() == m) {
            if (piece == expected) return {0, pos + 1};
            piece.clear();
        }
    }
    return {closeAtEnd ? 1 : 4, n};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const bool closeAtEnd = flags & 1;
    const uint8_t* stream = input.Rest();
    const size_t n = input.Left();

    {
        CVirtualClock clock;
        CTargetProtocol engine(std::make_unique<CFeedLink>(clock, stream, n, false, closeAtEnd), clock);
        size_t pos = 0;
        for (int round = 0; round < 16; ++round) {
            const std::string expected = Expected[((flags >> 1) + round) & 3];
            const Outcome want = Model(stream, n, pos, expected, closeAtEnd);
            const int got = engine.WaitForText(expected.c_str(), 1 + round % 2);
            FUZZ_CHECK(got == want.result, "wait %d for \"%s\" from %zu: %d, the rule says %d", round,
                       expected.c_str(), pos, got, want.result);
            if (got != 0) break;
            pos = want.end;
        }
    }

    // The command machines: bounded sends, and their codes are theirs. The
    // module closes after its bytes, so their long waits end at once (the
    // waits above cover the time-outs).
    CVirtualClock clock;
    CTargetProtocol engine(std::make_unique<CFeedLink>(clock, stream, n, false, true), clock);
    CQuietProtocolOwner owner;
    engine.SetOwner(&owner);
    const int codes[] = {engine.RebootToBootloader(9), engine.EraseImage(9), engine.UpdateImage(9),
                         engine.RebootToApplication(9)};
    for (int code : codes)
        FUZZ_CHECK(code == ErrNone || code == ErrTimeout || code == ErrRetry, "command code %02X", unsigned(code));
    const int ok = engine.WaitUpdateOk(9);
    FUZZ_CHECK(ok == 0 || ok == 1, "WaitUpdateOk %d", ok);
    return 0;
}
