// Routing the service link to a target along its route, hop by hop, and the
// speed change after every serial connection.
#include <algorithm>
#include <string>
#include <vector>

#include "package/hex_digits.h"
#include "protocol/answer_timeouts.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

// One pair of the route: its leading hexadecimal digits (none gives 0).
uint8_t RoutePair(const std::string& route, size_t position)
{
    if (position >= route.size()) return 0;
    return uint8_t(LeadingHexValue(route.data() + position, std::min<size_t>(2, route.size() - position)));
}

// One hop: the target a hands the service link on to b.
int MakeHop(CUpdateController& controller, CTargetProtocol& engine, uint8_t a, uint8_t b)
{
    const ControllerState& state = controller.State();
    const LinkTraits& traits = engine.Traits();
    if (engine.SwitchTarget(a, b, traits.routeLinkByte) != 0) return 0;
    if (traits.keepsConnectionAcrossHop) {
        // Only the product's routing changes.
        controller.WaitSeconds(1);
        return engine.ConnectTarget(b, ConnectAnswerTimeout);
    }
    // The next target listens at the connect speed.
    engine.Close();
    controller.WaitSeconds(1);
    if (!engine.Open(FrameChannelAddress(state, traits.kind, state.package.header.connectBaudIndex))) return 0;
    if (!engine.ConnectTarget(b, ConnectAnswerTimeout)) return 0;
    return traits.hasLineSpeed ? controller.SetTargetBaudRate(b) : 1;
}

}  // namespace

int CUpdateController::SwitchToTarget(uint8_t from, uint8_t to)
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const uint8_t row = state_.package.RowOf(to);
    if (row == NoRow) return 0;

    const std::string& route = state_.package.targets[row].route;
    const size_t pairCount = route.size() / 2;
    if (pairCount == 0) return 0;
    std::vector<uint8_t> pairs(pairCount);
    for (size_t k = 0; k < pairCount; ++k) pairs[k] = RoutePair(route, 2 * k);
    if (pairs[pairCount - 1] != to) return 0;

    // Start after the last place where the link already is; a target that is
    // not on the route means the walk begins at target 01.
    size_t start = 0;
    for (size_t k = 0; k < pairCount; ++k)
        if (pairs[k] == from) start = k;
    if (start == 0) from = 1;

    int result = 0;
    for (size_t k = start; k + 1 < pairCount; ++k) {
        const uint8_t a = pairs[k];
        const uint8_t b = pairs[k + 1];
        if (a != from) continue;
        if (!MakeHop(*this, *engine, a, b)) return 0;
        from = b;
        result = 1;
    }
    return result;
}

int CUpdateController::SetTargetBaudRate(uint8_t targetId)
{
    CTargetProtocol* engine = Engine();
    if (!engine || !engine->Traits().hasLineSpeed) return 0;

    TakeLinkControls(*this);
    uint8_t baud = uint8_t(state_.baudIndex);
    const uint8_t row = state_.package.RowOf(targetId);
    if (row != NoRow && baud > state_.package.targets[row].maxBaudIndex) baud = state_.package.targets[row].maxBaudIndex;

    // The target answers at the old speed and then switches.
    if (!engine->ChangeBaudRate(targetId, baud)) return 0;
    engine->Close();
    WaitSeconds(1);
    return engine->Open(FrameChannelAddress(state_, engine->Traits().kind, baud));
}
