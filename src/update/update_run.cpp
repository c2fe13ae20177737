// The update run: reboot into update mode, connect to target 01, check the
// model, update the targets (and on Ethernet the network module), reboot the
// product into normal mode and initialise its backup, report one result.
#include <string>

#include "protocol/answer_timeouts.h"
#include "report/error_codes.h"
#include "report/result_texts.h"
#include "update/product_versions.h"
#include "update/run_rules.h"
#include "update/sequence_support.h"
#include "update/unanswered_link.h"
#include "update/update_controller.h"

namespace {

enum RunState {
    RunPrepareUpdateMode = 0,
    RunConnectMainTarget = 1,
    RunReadProductInfo = 2,
    RunCheckModel = 3,
    RunUpdateTargets = 4,
    RunUpdateNetworkModule = 5,
    RunCloseReboots = 6,
    RunEnd = 7,
    RunCommError,
    RunModelMismatch,
    RunFailed,
    RunInterrupted,
};

int ResultOfState(int state)
{
    switch (state) {
    case RunEnd: return ResultCompleted;
    case RunCommError: return ResultCommError;
    case RunModelMismatch: return ResultModelMismatch;
    default: return ResultFailed;
    }
}

bool IsFinalState(int state)
{
    return state == RunEnd || state == RunCommError || state == RunModelMismatch || state == RunFailed ||
           state == RunInterrupted;
}

}  // namespace

void CUpdateController::RunUpdate()
{
    if (state_.linkType != LinkRS232C && state_.linkType != LinkEthernet) return;
    const bool serial = state_.linkType == LinkRS232C;

    // While a parameter block is kept nothing is sent to the product.
    keptBlockRefused_ = RefuseForKeptBlock() == 1;
    if (keptBlockRefused_) {
        // The refusal is the operator's one box; the result (exit 10, the
        // history's "refused") says nothing failed, since nothing started.
        RunEvent result = ResultEvent(ResultFailed, ResultText(ResultFailed, state_.productModelCode, state_.package.header.modelCode), true);
        result.refused = true;
        OnRunEvent(result);
        hooks_.UpdateControlStates();
        return;
    }

    const LinkKind kind = LinkKindOf(state_.linkType);
    CTargetProtocol* engine = StartEngine(kind);
    hooks_.DisableAllControls();
    ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    // Nothing of the package may be left out without a word.
    for (const LeftOutRow& row : LeftOutRows(state_.package, kind))
        ShowProgress(row.targetId, RunActivity::NotWritten, row.text.c_str(), 0, 0);

    int state = engine ? RunPrepareUpdateMode : RunCommError;
    while (!IsFinalState(state)) {
        // Between steps, and after a step that a stop cut short.
        if (StopRequested()) {
            state = RunInterrupted;
            break;
        }
        switch (state) {
        case RunPrepareUpdateMode: state = PrepareUpdateMode() ? RunConnectMainTarget : RunCommError; break;
        case RunConnectMainTarget: state = ConnectMainTarget() ? RunReadProductInfo : RunCommError; break;
        case RunReadProductInfo: state = ReadProductInfo() ? RunCheckModel : RunCommError; break;
        case RunCheckModel: state = ModelCodeMatches(state_) ? RunUpdateTargets : RunModelMismatch; break;
        case RunUpdateTargets:
            if (!UpdateTargets())
                state = RunFailed;
            else
                state = serial ? RunCloseReboots : RunUpdateNetworkModule;
            break;
        case RunUpdateNetworkModule: state = UpdateNetworkModule() ? RunCloseReboots : RunFailed; break;
        case RunCloseReboots:
            // Their results do not change the outcome: the targets are written.
            // But a product that did not confirm must be restarted by hand.
            if (!RebootNormal() && !StopRequested()) ReportRunWarning(NormalRebootWarning);
            if (!RebootInitialize() && !StopRequested()) ReportRunWarning(InitializeRebootWarning);
            state = RunEnd;
            break;
        default: state = RunFailed; break;
        }
    }

    if (StopRequested()) {
        state = RunInterrupted;
        ReportInterrupted();  // says where a kept block is
    } else if (state != RunEnd) {
        SayWhereTheBlockIsKept();
    }
    ReportResult(ResultOfState(state));
    hooks_.CloseStatusWindow();
    hooks_.UpdateControlStates();
    ReleaseEngine(kind);
}

int CUpdateController::PrepareUpdateMode()
{
    TakeLinkControls(*this);
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    if (!engine->Open(TextChannelAddress(state_, engine->Traits().kind))) return 0;

    // An unanswered inquiry only means that no target will be passed.
    if (state_.skipSameVersion && engine->InquireVersions()) {
        ShowProgress(0, RunActivity::RequestVersion, "Request Version...", 0, 0);
        WaitSeconds(PauseAfterVersionAnswer);
        if (!engine->ParseVersionAnswer()) {
            if (!StopRequested())
                hooks_.LinkOpenFailed("the answer to \"VI?\" on " + engine->LinkLabel() + " does not parse: \"" +
                                      ShownAnswerLine(*engine) + "\"");
            return 0;
        }
    }

    // A product already in update mode may stay silent; the connection
    // to target 01 decides.
    if (engine->RebootToUpdateMode()) {
        ShowProgress(0, RunActivity::RebootUpdate, "Reboot(Update Mode)...", 0, 0);
        WaitSeconds(PauseAfterRebootUpdate);
    }

    // A line stays open at its speed: the next Open replaces it. A text
    // channel of its own is closed.
    if (!engine->Traits().hasLineSpeed) engine->Close();
    return 1;
}

int CUpdateController::ConnectMainTarget()
{
    TakeLinkControls(*this);
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;

    // On a line, the package's connect speed, whatever the operator chose.
    if (!engine->Open(FrameChannelAddress(state_, engine->Traits().kind, state_.package.header.connectBaudIndex)))
        return 0;
    if (!engine->ConnectTarget(1, ConnectAnswerTimeout)) {
        // The report names the step; the line may say more.
        const std::string reason = UnansweredLinkReason(*engine, clock_.NowMicros());
        if (!reason.empty() && !StopRequested()) hooks_.LinkOpenFailed(reason);
        return 0;
    }
    return engine->Traits().hasLineSpeed ? SetTargetBaudRate(1) : 1;
}

int CUpdateController::RebootNormal()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const LinkTraits& traits = engine->Traits();

    // A line is still open at the speed its target set; a connection is made
    // again to the frame port (the network module's run may have left it on
    // its own port).
    if (!traits.hasLineSpeed) {
        TakeLinkControls(*this);
        engine->Close();
        if (!engine->Open(FrameChannelAddress(state_, traits.kind, 0))) return 0;
    }
    WaitSeconds(PauseBeforeCloseSwitch);
    if (engine->SwitchTarget(1, 2, traits.routeLinkByte) != 0) return 0;
    WaitSeconds(PauseBeforeCloseSwitch);
    if (engine->SendRebootNormal() != 0) return 0;
    ShowProgress(0, RunActivity::RebootNormal, "Reboot(Nomal Mode)...", 0, 0);
    WaitSeconds(PauseAfterCloseReboot);
    if (!traits.hasLineSpeed) engine->Close();
    return 1;
}

int CUpdateController::RebootInitialize()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const bool ownTextChannel = !engine->Traits().hasLineSpeed;

    TakeLinkControls(*this);
    if (ownTextChannel) engine->Close();
    if (!engine->Open(TextChannelAddress(state_, engine->Traits().kind))) return 0;
    if (engine->SendRebootInit() != 0) return 0;
    ShowProgress(0, RunActivity::RebootInitialize, "Reboot(Initialize Backup)...", 0, 0);
    WaitSeconds(PauseAfterCloseReboot);
    if (ownTextChannel) engine->Close();
    return 1;
}
