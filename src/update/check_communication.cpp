// Check communication: the text channel first; only a product that does not
// answer "VI?" there is asked for a frame connection to target 01.
#include <string>

#include "protocol/answer_timeouts.h"
#include "update/sequence_support.h"
#include "update/unanswered_link.h"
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

    // Link parameters.
    const LinkKind kind = LinkKindOf(state_.linkType);
    const LinkAddress textChannel = TextChannelAddress(state_, kind);
    const LinkAddress frameChannel = FrameChannelAddress(state_, kind, FrameBaudIndex(state_));

    CTargetProtocol* engine = StartEngine(kind);
    bool openFailed = false;  // its reason has gone to the operator already

    hooks_.DisableAllControls();
    ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    // Quiet only after the first text, so the operator sees that the check runs.
    state_.statusQuiet = 1;
    state_.alertQuiet = 1;

    int state = engine ? CheckOpenTextChannel : CheckNg;
    while (state != CheckOk && state != CheckNg) {
        switch (state) {
        case CheckOpenTextChannel: {
            openFailed = !engine->Open(textChannel);
            state = openFailed ? CheckNg : CheckInquireVersions;
            break;
        }
        case CheckInquireVersions: {
            const int answered = engine->InquireVersions();
            engine->Close();
            state = answered ? CheckCloseChannel : CheckOpenFrameChannel;
            break;
        }
        case CheckOpenFrameChannel: {
            openFailed = !engine->Open(frameChannel);
            state = openFailed ? CheckNg : CheckConnectTarget;
            break;
        }
        case CheckConnectTarget:
            state = engine->ConnectTarget(1, CheckConnectAnswerTimeout) ? CheckCloseChannel : CheckNg;
            break;
        case CheckCloseChannel:
            engine->Close();
            state = CheckOk;
            break;
        default: state = CheckNg; break;
        }
    }

    // Beside the fixed NG text: what the line itself showed.
    if (state == CheckNg && engine && !openFailed) {
        const std::string reason = UnansweredLinkReason(*engine, clock_.NowMicros());
        if (!reason.empty() && !StopRequested()) hooks_.LinkOpenFailed(reason);
    }
    hooks_.CloseStatusWindow();
    state_.statusQuiet = 0;
    state_.alertQuiet = 0;
    // The check's own result: 0 OK, 1 NG, each with its box.
    if (state == CheckOk)
        OnRunEvent(ResultEvent(CheckResultOk, "Communication check OK.", false));
    else
        OnRunEvent(ResultEvent(CheckResultNg, "Communication check NG!", true));
    hooks_.UpdateControlStates();
    ReleaseEngine(kind);
}
