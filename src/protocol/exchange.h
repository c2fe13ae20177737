// Exchange: the one send-wait-resend loop under every command of the system
// (frame commands, block sends, upload waits, text commands, the bootloader
// channel and TFTP). Each caller says only how it sends, how it waits and
// what its answer means.
//
// Result convention: 0 (ErrNone) when answered; ErrComm when a send failed
// (never resent); ErrTarget when the peer refused (never resent); after the
// resends ErrTimeout when the last wait was silent, else ErrRetry. Nothing is
// reported here: the caller reports the failure once, with its own step.
#pragma once
#include <cstdint>

#include "report/error_codes.h"

// How one wait for an answer ended.
enum AttemptResult : uint8_t {
    AttemptAnswered,  // the expected answer came
    AttemptRefused,   // the peer said no ('E' frame, TFTP ERROR): no resend
    AttemptSilent,    // nothing came within the wait
    AttemptBad,       // something else came, or the receive failed
};

constexpr uint32_t ExchangeResends = 3;  // so a command goes out at most four times

struct ExchangePolicy {
    uint32_t resends = ExchangeResends;
    // false: the first attempt only waits (its request has already gone out,
    // as with an upload's data frames); send runs before each renewed wait.
    bool sendFirst = true;
};

// send(): true when sent. await(): how the wait ended. beforeResend(): runs
// before every further attempt (window pumping, for example).
template <class Send, class Await, class BeforeResend>
[[nodiscard]] int Exchange(const ExchangePolicy& policy, Send&& send, Await&& await, BeforeResend&& beforeResend)
{
    for (uint32_t attempt = 0;; ++attempt) {
        if (attempt > 0) beforeResend();
        if ((attempt > 0 || policy.sendFirst) && !send()) return ErrComm;
        switch (await()) {
        case AttemptAnswered: return ErrNone;
        case AttemptRefused: return ErrTarget;
        case AttemptSilent:
            if (attempt >= policy.resends) return ErrTimeout;
            break;
        case AttemptBad:
            if (attempt >= policy.resends) return ErrRetry;
            break;
        }
    }
}

template <class Send, class Await>
[[nodiscard]] int Exchange(const ExchangePolicy& policy, Send&& send, Await&& await)
{
    return Exchange(policy, send, await, [] {});
}
