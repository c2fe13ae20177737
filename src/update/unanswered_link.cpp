/*
 * Turns what an engine counted while waiting into one sentence for the operator, testing the most
 * telling sign first: an echo, then an answer heard, then stray bytes, then plain silence.
 */
#include "update/unanswered_link.h"

#include "protocol/target_protocol.h"

std::string UnansweredLinkReason(const CTargetProtocol& engine, uint64_t nowMicros)
{
    if (engine.LineEchoes())
        return engine.LinkLabel() + " echoes what it is sent: a loopback plug or a wrong cable, not the product";
    if (engine.AnswersHeard() > 0 || engine.OpenedLabels().empty()) return {};
    std::string where;
    for (const std::string& label : engine.OpenedLabels()) where += (where.empty() ? "" : " or ") + label;
    // The added half second rounds to the nearest second instead of down: 19,500,000 micros give
    // 20 and 19,499,999 give 19.
    const uint64_t seconds = (nowMicros - engine.FirstOpenMicros() + 500000u) / 1000000u;
    const bool line = engine.Traits().hasLineSpeed;
    if (engine.PeerBytesHeard() > 0)
        return "no answer of the product on " + where + " within " + std::to_string(seconds) + " s, though " +
               std::to_string(engine.PeerBytesHeard()) + " bytes came: " +
               (line ? "another device on the port, the wrong line speed or a noisy line?"
                     : "another device at the address?");
    return "no answer on " + where + " within " + std::to_string(seconds) +
           " s: is the product on, the cable in, the " + (line ? "port" : "address") + " right?";
}
