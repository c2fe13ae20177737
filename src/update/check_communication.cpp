// Check communication: the text channel first; only a product that does not
// answer "VI?" there is asked for a frame connection to target 01.
#include <string>

#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

enum CheckState {
    CheckOpenTextChannel = 0,
    CheckInquireVersions = 1,
    CheckOpenFrameChannel = 2,
    CheckConnectTarget = 3,
    CheckCloseChannel = 4,
    CheckOk,
    CheckNg,
};

}  // namespace

void CUpdateController::CheckCommunication()
{
    TakeLinkControls(*this);
    if (state_.linkType != LinkRS232C && state_.linkType != LinkEthernet) return;
    const bool serial = state_.linkType == LinkRS232C;

    // Link parameters.
    const uint8_t frameBaud = FrameBaudIndex(state_);
    const std::string host = HostText(state_.ipOctets);
    const uint16_t framePort = PortNumberOf(state_.portText);

    std::unique_ptr<CTargetProtocol>& slot = serial ? serialEngine : networkEngine;
    slot = CreateEngine(serial ? EngineSerial : EngineNetwork);
    CTargetProtocol* engine = slot.get();
    if (engine) engine->SetOwner(this);

    DisableAllControls();
    ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    // Quiet only after the first text, so the operator sees that the check runs.
    state_.statusQuiet = 1;
    state_.alertQuiet = 1;

    int state = engine ? CheckOpenTextChannel : CheckNg;
    while (state != CheckOk && state != CheckNg) {
        switch (state) {
        case CheckOpenTextChannel: {
            const int opened = serial ? OpenComPort(*engine, state_, 0) : engine->Open(host, 23);
            state = opened ? CheckInquireVersions : CheckNg;
            break;
        }
        case CheckInquireVersions: {
            const int answered = engine->InquireVersions();
            engine->Close();
            state = answered ? CheckCloseChannel : CheckOpenFrameChannel;
            break;
        }
        case CheckOpenFrameChannel: {
            const int opened = serial ? OpenComPort(*engine, state_, frameBaud) : engine->Open(host, framePort);
            state = opened ? CheckConnectTarget : CheckNg;
            break;
        }
        case CheckConnectTarget:
            state = engine->ConnectTarget(1, 3) ? CheckCloseChannel : CheckNg;
            break;
        case CheckCloseChannel:
            engine->Close();
            state = CheckOk;
            break;
        default:
            state = CheckNg;
            break;
        }
    }

    CloseStatusWindow();
    state_.statusQuiet = 0;
    state_.alertQuiet = 0;
    // The check's own result: 0 OK, 1 NG, each with its box.
    if (state == CheckOk)
        OnRunEvent(ResultEvent(CheckResultOk, "Communication check OK.", false));
    else
        OnRunEvent(ResultEvent(CheckResultNg, "Communication check NG!", true));
    UpdateControlStates();
    slot.reset();
}
