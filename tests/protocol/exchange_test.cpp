// The one send-wait-resend loop: how many sends and waits each ending takes,
// and which code it returns.
#include "protocol/exchange.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row scripts one whole exchange and counts its parts. The waits list must be as long as
// waitsMade, since the loop is expected to use up the script exactly.
struct ExchangeCase {
    const char* name;
    bool sendFirst;
    std::vector<AttemptResult> waits;  // what each wait ends with, in order
    int failingSend;                   // 1-based send that fails; 0 none
    int expected;
    int sends;
    int waitsMade;
    int resendHooks;                   // beforeResend runs once before every further attempt
};

class ExchangeCases : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(ExchangeCases, SendsWaitsAndEndsAsTheCaseSays)
{
    const ExchangeCase& c = GetParam();
    int sends = 0;
    int waits = 0;
    int resendHooks = 0;
    const int result = Exchange(
        ExchangePolicy{.sendFirst = c.sendFirst},
        [&] {
            ++sends;
            // The count starts at 1, so a failingSend of 0 matches no send.
            return sends != c.failingSend;
        },
        [&] {
            // at() throws when the loop waits more often than the script allows, which fails the
            // test instead of reading past the end.
            const AttemptResult r = c.waits.at(size_t(waits));
            ++waits;
            return r;
        },
        [&] { ++resendHooks; });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(sends, c.sends);
    EXPECT_EQ(waits, c.waitsMade);
    EXPECT_EQ(resendHooks, c.resendHooks);
}

// Short names keep each script on one line of the table.
constexpr AttemptResult A = AttemptAnswered;
constexpr AttemptResult R = AttemptRefused;
constexpr AttemptResult S = AttemptSilent;
constexpr AttemptResult B = AttemptBad;

// When four attempts are used up, the last wait picks the code: S, S, S, B gives ErrRetry, but B,
// B, B, S gives ErrTimeout. In FailedSendIsNotResent the hook runs, then send 2 fails, leaving 2
// sends and 1 wait. With sendFirst false the first attempt just waits, so four silent waits go
// with three sends.
INSTANTIATE_TEST_SUITE_P(
    Endings, ExchangeCases,
    ::testing::Values(ExchangeCase{"AnsweredAtOnce", true, {A}, 0, ErrNone, 1, 1, 0},
                      ExchangeCase{"AnsweredAfterThreeResends", true, {B, S, B, A}, 0, ErrNone, 4, 4, 3},
                      ExchangeCase{"FourSilentWaits", true, {S, S, S, S}, 0, ErrTimeout, 4, 4, 3},
                      ExchangeCase{"LastWaitBad", true, {S, S, S, B}, 0, ErrRetry, 4, 4, 3},
                      ExchangeCase{"LastWaitSilentAfterBadOnes", true, {B, B, B, S}, 0, ErrTimeout, 4, 4, 3},
                      ExchangeCase{"RefusedIsNotResent", true, {B, R}, 0, ErrTarget, 2, 2, 1},
                      ExchangeCase{"FailedSendIsNotResent", true, {B}, 2, ErrComm, 2, 1, 1},
                      ExchangeCase{"FirstSendFails", true, {}, 1, ErrComm, 1, 0, 0},
                      ExchangeCase{"WaitOnlyFirst", false, {S, A}, 0, ErrNone, 1, 2, 1},
                      ExchangeCase{"WaitOnlyFourSilent", false, {S, S, S, S}, 0, ErrTimeout, 3, 4, 3}),
    [](const ::testing::TestParamInfo<ExchangeCase>& param) { return std::string(param.param.name); });

}  // namespace
