// Routing the service link to a target along its route, hop by hop, and the
// speed change after every serial connection.
#include <string>
#include <vector>

#include "protocol/answer_timeouts.h"
#include "update/run_rules.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

// One hop: the target a hands the service link on to b.
int MakeHop(CUpdateController& controller, CTargetProtocol& engine, uint8_t a, uint8_t b)
{
    const ControllerState& state = controller.State();
    const LinkTraits& traits = engine.Traits();
    if (engine.SwitchTarget(a, b, traits.routeLinkByte) != 0) return 0;
    if (traits.keepsConnectionAcrossHop) {
        // Only the product's routing changes.
        controller.WaitSeconds(PauseAfterSwitch);
        return engine.ConnectTarget(b, ConnectAnswerTimeout);
    }
    // The next target listens at the connect speed.
    engine.Close();
    controller.WaitSeconds(PauseBeforeReopen);
    if (!engine.Open(FrameChannelAddress(state, traits.kind, state.package.header.connectBaudIndex))) return 0;
    if (!engine.ConnectTarget(b, ConnectAnswerTimeout)) return 0;
    return traits.hasLineSpeed ? controller.SetTargetBaudRate(b) : 1;
}

}  // namespace

int CUpdateController::SwitchToTarget(uint8_t from, uint8_t to)
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    std::vector<RouteHop> hops;
    if (!RouteHops(state_.package, from, to, hops)) return 0;
    for (const RouteHop& hop : hops)
        if (!MakeHop(*this, *engine, hop.from, hop.to)) return 0;
    return 1;
}

int CUpdateController::SetTargetBaudRate(uint8_t targetId)
{
    CTargetProtocol* engine = Engine();
    if (!engine || !engine->Traits().hasLineSpeed) return 0;

    TakeLinkControls(*this);
    const uint8_t baud = TargetBaudIndex(state_, targetId);

    // The target answers at the old speed and then switches.
    if (!engine->ChangeBaudRate(targetId, baud)) return 0;
    engine->Close();
    WaitSeconds(PauseBeforeReopen);
    return engine->Open(FrameChannelAddress(state_, engine->Traits().kind, baud));
}
