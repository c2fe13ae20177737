// Results: every sequence operation that returns int returns 1 for success
// and 0 for failure (a failure has been reported where it was detected),
// except where its comment names another set of values.
//
// CUpdateController: the update sequences (check communication, the update
// run, the per-target loop, versions, parameter backup, the network module
// run) as operations on the controller state. CUpdaterDlg holds one and
// supplies the operator-facing hooks (IUpdateHooks), so the sequences never
// include the dialog or a front end. The engines and the TFTP session of an
// operation are the controller's own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/loader_owner.h"
#include "platform/clock.h"
#include "protocol/protocol_owner.h"
#include "protocol/target_protocol.h"
#include "report/run_event.h"
#include "update/controller_state.h"
#include "update/kept_parameter_block.h"
#include "update/product_versions.h"
#include "update/tftp_session.h"
#include "update/update_hooks.h"

// Texts of a stopped run and of closing reboots that were not confirmed.
extern const char* const InterruptedText;  // "Interrupted"
extern const char* const NormalRebootWarning;
extern const char* const InitializeRebootWarning;
extern const char* const ModuleRebootWarning;

// The result codes of CheckCommunication's Result event.
constexpr int CheckResultOk = 0;
constexpr int CheckResultNg = 1;

// Where the engines and TFTP sessions of the operations come from. An empty
// function: the real one (a link of the kind, the link trace set). Tests put
// fakes on a virtual clock here.
struct EngineFactory {
    std::function<std::unique_ptr<CTargetProtocol>(LinkKind)> engine;
    std::function<std::unique_ptr<CTftpSession>()> tftpSession;
};

class CUpdateController : public IProtocolOwner, public ILoaderOwner {
public:
    CUpdateController(IClock& clock, IUpdateHooks& hooks);
    ~CUpdateController() override;

    ControllerState& State() { return state_; }
    const ControllerState& State() const { return state_; }
    IClock& Clock() { return clock_; }

    // ---- run events ----
    // An event of an engine, the TFTP session, the loader or a sequence:
    // completed here once (target name, the run's counts, time, the target's
    // own error code and the error text of a report) and then handed to the
    // hooks' PublishRunEvent.
    void OnRunEvent(const RunEvent& event) override;

    // What the sequences say, each as one event.
    void ShowProgress(uint8_t targetId, RunActivity activity, const char* text, int showBar, int percent);
    // errorCode ErrNone reports nothing.
    void ReportError(int targetId, int errorCode, int step, int progress);
    void ShowInfoMessage(const char* text);
    void ShowErrorMessage(const char* text);
    // The end of an update run or another command: its ResultCode and text.
    void ReportResult(int resultCode);
    // A run that cannot go on for a reason of its own (a kept parameter
    // block): a report of target 01 without an error code, the reason as its text.
    void ReportRunProblem(const char* text);
    // An unpacked image that no longer holds the package's bytes: the row's
    // target, the file and why nothing more is sent.
    void ReportImageChanged(uint8_t targetId, const std::string& text);
    // The run was stopped: what it was doing, and what that leaves behind.
    void ReportInterrupted();
    // A failed run that left a block kept: its result's box says where, and the ways out.
    void SayWhereTheBlockIsKept();
    // The run's result stands, but the operator has something to do.
    void ReportRunWarning(const char* text);
    // The last status text, with its target: what a stopped run was doing.
    const std::string& LastActivity() const { return lastActivity_; }

    // ---- the owner's hooks ----
    IUpdateHooks& Hooks() { return hooks_; }
    // The engines' and the loader's calls, passed to the hooks.
    void PumpMessages() override { hooks_.PumpMessages(); }
    void WhileWaiting() override { hooks_.WhileWaiting(); }
    void CloseStatusWindow() override { hooks_.CloseStatusWindow(); }
    void LinkOpenFailed(const std::string& reason) override { hooks_.LinkOpenFailed(reason); }
    // Ctrl-C or SIGTERM was received (see platform/stop_request.h).
    bool StopRequested() override;

    // n times: sleep 1000 ms (in slices, WhileWaiting between), then
    // PumpMessages; n is taken modulo 256. A stop ends it at the next slice.
    void WaitSeconds(unsigned n);

    // ---- sequences ----
    void CheckCommunication();
    void RunUpdate();
    [[nodiscard]] int PrepareUpdateMode();
    [[nodiscard]] int ConnectMainTarget();
    [[nodiscard]] int ReadProductInfo();
    [[nodiscard]] int RebootNormal();
    [[nodiscard]] int RebootInitialize();
    [[nodiscard]] bool IsSameVersion(int row) const;
    [[nodiscard]] int UpdateTargets();
    [[nodiscard]] int SwitchToTarget(uint8_t from, uint8_t to);
    [[nodiscard]] int SetTargetBaudRate(uint8_t targetId);
    [[nodiscard]] int PostWriteCheck(int row, uint8_t* buffer);
    [[nodiscard]] int VerifyByReadBack(int row, uint8_t* buffer);
    [[nodiscard]] int CheckSumOnTarget(int row);
    [[nodiscard]] int CheckTargetOk(int row);
    // A row passed as the same version is first confirmed by the target
    // where it can answer: its check value (or OK mark) over the row's
    // range, asked as after a write. The link must lead to the target.
    enum SameVersionConfirmation { SameVersionRefuted = 0, SameVersionConfirmed = 1, SameVersionUnanswered = 2 };
    [[nodiscard]] bool CanConfirmOnTarget(int row) const;
    [[nodiscard]] int ConfirmSameVersion(int row);  // a SameVersionConfirmation; Unanswered has been reported
    [[nodiscard]] int BackupParameters();
    [[nodiscard]] int RestoreParameters();
    [[nodiscard]] int ReadParameterFile(uint8_t* buffer, uint32_t* count);
    [[nodiscard]] int UpdateNetworkModule();
    // The product's versions against the package's: "VI?" on the text
    // channel of the chosen link, nothing else (no reboot, no update mode).
    // 1 when the product answered; 0 with result.failure saying why not.
    // result.rows are the package's targets either way.
    int InquireProductVersions(ProductVersions& result);

    // ---- the kept parameter block ----
    // The folder of parameter.bin: the package's work folder, or the one a
    // package would be unpacked into.
    [[nodiscard]] std::string ParameterWorkFolder() const;
    // Writes the mark of the block this run stored; 1 or 0.
    [[nodiscard]] int WriteParameterMark();
    // After target 01's row: a block back in the product, or never at risk,
    // leaves nothing behind; a block at risk is kept and said.
    void SettleParameterBlock(bool restored);
    // 1 when a kept block refuses every update run (and it has been said);
    // blocks a station passes over are said as warnings.
    [[nodiscard]] int RefuseForKeptBlock();
    // Why a kept block would refuse an update run now, or empty; passedOver,
    // when given, gets a line for each kept block of another folder that
    // might be this product's but does not stop the run.
    [[nodiscard]] std::string KeptBlockRefusal(std::vector<std::string>* passedOver = nullptr) const;
    // Empty when no block is kept, or when a restore with the chosen link
    // settings would go over the link and to the address the kept block was
    // read from; else why not, naming both (see KeptBlockElsewhere).
    [[nodiscard]] std::string KeptBlockElsewhere() const;
    // The way out in both front ends: write the kept block back (declare the
    // area, send the block, read it back), or move it and its mark aside
    // into Kept/YYYYMMDD-HHMMSS beside the work folder. 1 success, 0 failure.
    // A restore over another link or to another address is refused, naming
    // both, unless toAnotherLink says the operator knows it is the same unit.
    int RestoreKeptParameters(bool toAnotherLink = false);
    int DiscardKeptParameters();
    // The last RunUpdate was refused because a block is kept.
    bool KeptBlockRefused() const { return keptBlockRefused_; }

    // Every link of the engines and TFTP sessions made from now on writes
    // its bytes to this trace (none: no trace). The caller keeps it alive.
    void SetLinkTrace(ILinkTrace* trace) { linkTrace_ = trace; }

    // ---- the engines ----
    void SetEngineFactory(EngineFactory factory) { factory_ = std::move(factory); }
    // Makes the engine of a link kind (the factory's), owned by this
    // controller and reporting to it; it replaces the kind's earlier engine.
    // Null when the factory made none. The operations start theirs here; a
    // test starts one to drive a single sequence.
    CTargetProtocol* StartEngine(LinkKind kind);
    // The engine of the current link: the serial one if there is one, else
    // the network one; none outside an operation.
    CTargetProtocol* Engine() const;
    // The network module run's TFTP session; none outside that run.
    const CTftpSession* TftpSession() const { return tftpSession_.get(); }
    // Drops the engines and the TFTP session, if any.
    void ReleaseEngines();

private:
    std::unique_ptr<CTargetProtocol> CreateEngine(LinkKind kind);
    std::unique_ptr<CTftpSession> CreateTftpSession();
    // The end of an operation over a link of the kind: its engine goes.
    void ReleaseEngine(LinkKind kind) { (kind == LinkSerial ? serialEngine_ : networkEngine_).reset(); }

    ControllerState state_;
    IClock& clock_;
    IUpdateHooks& hooks_;
    EngineFactory factory_;
    // The run's engines and TFTP session (none outside an operation).
    std::unique_ptr<CTargetProtocol> serialEngine_;
    std::unique_ptr<CTargetProtocol> networkEngine_;
    std::unique_ptr<CTftpSession> tftpSession_;
    bool keptBlockRefused_ = false;
    ILinkTrace* linkTrace_ = nullptr;
    bool stopTraced_ = false;  // the stop is in the trace once
    std::string lastActivity_;
};
