/*
 * Carries what the engines and sequences say to the hooks, and makes, owns and drops those
 * engines. The small Show and Report methods each build an event and pass it through OnRunEvent,
 * which completes it before publishing. On the way OnRunEvent remembers the last status text,
 * which ReportInterrupted quotes when a run is stopped. StopRequested is polled by the waits and
 * the event path alike.
 */
#include "update/update_controller.h"

#include <string>

#include "link/trace_format.h"
#include "platform/stop_request.h"
#include "report/error_codes.h"
#include "report/error_texts.h"
#include "report/result_texts.h"

const char* const InterruptedText = "Interrupted";
const char* const NormalRebootWarning =
    "Warning: the product did not confirm the reboot into normal mode; switch it off and on";
const char* const InitializeRebootWarning =
    "Warning: the product did not confirm the reboot that initialises its backup; switch it off and on";
const char* const ModuleRebootWarning =
    "Warning: the network module did not confirm its return to its application; switch the product off and on";

// Clock and hooks are held by reference, so both must outlive the controller.
CUpdateController::CUpdateController(IClock& clock, IUpdateHooks& hooks) : clock_(clock), hooks_(hooks) {}

CUpdateController::~CUpdateController() = default;

// The count wraps at 256: 300 waits 44 seconds, and 256 does not wait at all.
void CUpdateController::WaitSeconds(unsigned n)
{
    // A stopped run sends nothing more: its pauses are over, even halfway.
    for (unsigned i = 0; i < (n % 256u); ++i) {
        if (StopRequested()) return;
        SleepInSlices(clock_, 1000, [this] {
            WhileWaiting();
            return !StopRequested();
        });
        // The sleep may have ended because of a stop, and then the messages are not pumped.
        if (StopRequested()) return;
        PumpMessages();
    }
}

std::unique_ptr<CTargetProtocol> CUpdateController::CreateEngine(LinkKind kind)
{
    // A factory's engine is returned as it comes, without the link trace set here; it may be null,
    // which StartEngine hands on to its caller.
    if (factory_.engine) return factory_.engine(kind);
    auto engine = std::make_unique<CTargetProtocol>(kind, clock_);
    // The 'I' answers of the package loaded now have its slot count.
    if (linkTrace_) linkTrace_->SetInfoSlotCount(state_.package.header.infoSlotCount);
    engine->SetLinkTrace(linkTrace_);
    return engine;
}

std::unique_ptr<CTftpSession> CUpdateController::CreateTftpSession()
{
    if (factory_.tftpSession) return factory_.tftpSession();
    auto session = std::make_unique<CTftpSession>(clock_);
    session->SetLinkTrace(linkTrace_);
    return session;
}

void CUpdateController::OnRunEvent(const RunEvent& incoming)
{
    RunEvent event = incoming;
    // A report with neither code nor text has nothing to say. One without a code but with its own
    // text, as ReportRunProblem sends, still passes.
    if (event.kind == RunEventKind::Report && event.errorCode == ErrNone && event.text.empty()) return;
    if (event.targetId != 0) {
        const uint8_t row = state_.package.RowOf(event.targetId);
        // The row is checked against both NoRow and the table size before it indexes the targets;
        // an id outside the package keeps its event but gets no name.
        event.targetKnown = row != NoRow && row < MaxTargets;
        if (event.targetKnown) event.targetName = state_.package.targets[row].name;
    }
    event.targetsDone = state_.targetsDone;
    event.targetsSelected = state_.targetsSelected;
    event.micros = clock_.NowMicros();
    if (event.kind == RunEventKind::Report && event.text.empty()) {
        if (event.errorCode == ErrTarget) {
            // The code of the last frame received, when the emitter did not know it.
            if (event.targetErrorCode == 0xFF && Engine()) event.targetErrorCode = Engine()->LastTargetError();
            event.text = TargetErrorText(event.targetErrorCode);
        } else {
            event.text = ErrorText(event.errorCode);
        }
    }
    // A link failure does not replace the remembered activity, nor does a status that arrives
    // after the stop, so the operator reads what was under way and not its consequence.
    const bool statusText = event.kind == RunEventKind::Status || event.kind == RunEventKind::Progress ||
                            event.kind == RunEventKind::Warning;
    // What a stopped run was doing: the last text before the stop.
    if (statusText && event.activity != RunActivity::LinkFailure && !StopRequested())
        lastActivity_ =
            event.targetId == 0 ? event.text : "[" + TargetLabel(state_.package, event.targetId) + "] " + event.text;
    hooks_.PublishRunEvent(event);
}

void CUpdateController::ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent)
{
    OnRunEvent(StatusEvent(targetId, activity, text, showBar, percent));
}

void CUpdateController::ReportError(int targetId, int errorCode, int step, int progress)
{
    OnRunEvent(ReportEvent(targetId, errorCode, step, progress));
}

void CUpdateController::ShowInfoMessage(const char* text) { OnRunEvent(AlertEvent(text, false)); }

void CUpdateController::ShowErrorMessage(const char* text) { OnRunEvent(AlertEvent(text, true)); }

void CUpdateController::ReportResult(int resultCode)
{
    std::string text = ResultText(resultCode, state_.productModelCode, state_.package.header.modelCode);
    if (!state_.resultDetail.empty()) text += "\n" + state_.resultDetail;
    // The detail belongs to one result; left in place, it would be appended to the next command's
    // result too.
    state_.resultDetail.clear();
    OnRunEvent(ResultEvent(resultCode, text, resultCode != ResultCompleted));
}

void CUpdateController::ReportRunProblem(const char* text) { OnRunEvent(ProblemEvent(text)); }

void CUpdateController::ReportImageChanged(uint8_t targetId, const std::string& text)
{
    RunEvent event = ProblemEvent(text);
    // The target must be set before OnRunEvent, which looks up the name by it.
    event.targetId = targetId;
    OnRunEvent(event);
}

void CUpdateController::ReportInterrupted()
{
    if (state_.automaticMode) {
        ReportRunProblem(InterruptedText);
        return;
    }
    // With its settings only in a kept block, an update is refused: the way on is the restore.
    KeptBlock kept;
    // Only a return of exactly 1 counts as a kept block; any other value leads to the advice to
    // run the update again.
    const bool blockKept = FindKeptBlock(ParameterWorkFolder(), kept) == 1;
    const std::string text =
        std::string(InterruptedText) + " while: " + lastActivity_ +
        (blockKept ? "\nThe product may be left in update mode, and its settings are only in the kept parameter "
                     "block: write them back first with \"kestrune-cli restore-parameters\" (the window: Restore); "
                     "every update is refused until then."
                   : "\nThe product may be left in update mode: run the update again, or switch it off and on.");
    ShowErrorMessage(text.c_str());
}

void CUpdateController::ReportRunWarning(const char* text) { OnRunEvent(WarningEvent(text)); }

bool CUpdateController::StopRequested()
{
    if (StopSignal() == 0) {
        // Seeing no signal rearms the flag, so a later stop gets its own trace entry.
        stopTraced_ = false;
        return false;
    }
    // The trace shows where the run was when it saw the stop: a replay of it
    // knows where to stop the tool.
    if (linkTrace_ && !stopTraced_) {
        stopTraced_ = true;
        linkTrace_->LinkEvent(TraceChannel::Tool, 0, TraceStopRequested);
    }
    return true;
}

CTargetProtocol* CUpdateController::StartEngine(LinkKind kind)
{
    std::unique_ptr<CTargetProtocol>& slot = kind == LinkSerial ? serialEngine_ : networkEngine_;
    // The new engine is built before the assignment destroys the old one. Pointers to this kind's
    // earlier engine dangle from here on.
    slot = CreateEngine(kind);
    if (slot) slot->SetOwner(this);
    return slot.get();
}

CTargetProtocol* CUpdateController::Engine() const
{
    // A leftover serial engine would hide the network one, so an operation has to release its
    // engine at its end, as RunUpdate does.
    return serialEngine_ ? serialEngine_.get() : networkEngine_.get();
}

void CUpdateController::ReleaseEngines()
{
    serialEngine_.reset();
    networkEngine_.reset();
    tftpSession_.reset();
}

std::string HostText(const std::array<uint8_t, 4>& octets)
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

// Reads leading digits only: "80a" gives 80, and a text that is empty or starts with a space or a
// sign gives 0.
uint16_t PortNumberOf(const std::string& text)
{
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint32_t(c - '0');
        // Leaving here keeps the next multiplication within 32 bits: at most 16,777,215 * 10 + 9 =
        // 167,772,159.
        if (value > 0xFFFFFFu) break;
    }
    return uint16_t(value);
}
