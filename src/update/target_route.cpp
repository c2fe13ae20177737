// Routing the service link to a target along its route, hop by hop, and the
// speed change after every serial connection.
#include <string>
#include <vector>

#include "update/run_rules.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

// One hop: the target a hands the service link on to b.
int MakeHop(CUpdateController& controller, CTargetProtocol& engine, uint8_t a, uint8_t b)
{
    const ControllerState& state = controller.State();
    if (engine.Variant() == EngineSerial) {
        if (engine.SwitchTarget(a, b, 0) != 0) return 0;
        // The next target listens at the connect speed.
        engine.Close();
        controller.WaitSeconds(PauseBeforeReopen);
        if (!OpenComPort(engine, state, state.package.header.connectBaudIndex)) return 0;
        if (!engine.ConnectTarget(b, 5)) return 0;
        return controller.SetTargetBaudRate(b);
    }
    // Over TCP the connection stays; only the product's routing changes.
    if (engine.SwitchTarget(a, b, 1) != 0) return 0;
    controller.WaitSeconds(PauseAfterSwitch);
    return engine.ConnectTarget(b, 5);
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
    if (!engine || engine->Variant() != EngineSerial) return 0;

    TakeLinkControls(*this);
    const uint8_t baud = TargetBaudIndex(state_, targetId);

    // The target answers at the old speed and then switches.
    if (!engine->ChangeBaudRate(targetId, baud)) return 0;
    engine->Close();
    WaitSeconds(PauseBeforeReopen);
    return OpenComPort(*engine, state_, baud);
}
