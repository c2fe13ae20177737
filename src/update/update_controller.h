// CUpdateController: the update sequences (check communication, the update
// run, the per-target loop, versions, parameter backup, the network module
// run) as operations on the controller state. CUpdaterDlg derives from it and
// supplies the operator-facing hooks, so the sequences never include the
// controller or a front end.
#pragma once
#include <cstdint>
#include <memory>

#include "package/loader_owner.h"
#include "platform/clock.h"
#include "protocol/protocol_owner.h"
#include "protocol/target_protocol.h"
#include "update/controller_state.h"
#include "update/kept_parameter_block.h"
#include "update/tftp_session.h"

// Texts of a stopped run and of closing reboots that were not confirmed.
extern const char* const InterruptedText;          // "Interrupted"
extern const char* const NormalRebootWarning;
extern const char* const InitializeRebootWarning;
extern const char* const ModuleRebootWarning;

class CUpdateController : public IProtocolOwner, public ILoaderOwner {
public:
    explicit CUpdateController(IClock& clock);
    ~CUpdateController() override;

    ControllerState& State() { return state_; }
    const ControllerState& State() const { return state_; }
    IClock& Clock() { return clock_; }

    // ---- hooks the controller implements ----
    void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) override = 0;
    void ReportError(int targetId, int errorCode, int step, int progress) override = 0;
    void PumpMessages() override = 0;
    void CloseStatusWindow() override = 0;
    void ShowErrorMessage(const char* text) override = 0;
    virtual void ShowInfoMessage(const char* text) = 0;
    virtual void ReportResult(int resultCode) = 0;
    // Data exchange, take direction: control values into the state.
    virtual void TakeControls() = 0;
    virtual void DisableAllControls() = 0;
    virtual void UpdateControlStates() = 0;
    // A run that cannot go on for a reason of its own (a kept parameter
    // block), or that was stopped: an alert, or in automatic mode the
    // station record and the error log.
    virtual void ReportRunProblem(const char* text) { ShowErrorMessage(text); }
    virtual void ReportInterrupted() { ShowErrorMessage(InterruptedText); }
    // The run's result stands, but the operator has something to do.
    virtual void ReportRunWarning(const char* text) { ShowProgress(0, text, 0, 0); }
    // Ctrl-C or SIGTERM was received (see platform/stop_request.h).
    bool StopRequested() override;

    // n times: sleep 1000 ms, then PumpMessages; n is taken modulo 256.
    void WaitSeconds(unsigned n);

    // ---- sequences ----
    void CheckCommunication();
    void RunUpdate();
    int PrepareUpdateMode();
    int ConnectMainTarget();
    int ReadProductInfo();
    int RebootNormal();
    int RebootInitialize();
    bool IsSameVersion(int row) const;
    int UpdateTargets();
    int SwitchToTarget(uint8_t from, uint8_t to);
    int SetTargetBaudRate(uint8_t targetId);
    int PostWriteCheck(int row, uint8_t* buffer);
    int VerifyByReadBack(int row, uint8_t* buffer);
    int CheckSumOnTarget(int row);
    int CheckTargetOk(int row);
    // A row passed as the same version is first confirmed by the target
    // where it can answer: its check value (or OK mark) over the row's
    // range, asked as after a write. The link must lead to the target.
    enum SameVersionConfirmation { SameVersionRefuted = 0, SameVersionConfirmed = 1, SameVersionUnanswered = 2 };
    bool CanConfirmOnTarget(int row) const;
    int ConfirmSameVersion(int row);  // a SameVersionConfirmation; Unanswered has been reported
    int BackupParameters();
    int RestoreParameters();
    int ReadParameterFile(uint8_t* buffer, uint32_t* count);
    int UpdateNetworkModule();

    // ---- the kept parameter block ----
    // The folder of parameter.bin: the package's work folder, or the one a
    // package would be unpacked into.
    std::string ParameterWorkFolder() const;
    // Writes the mark of the block this run stored; 1 or 0.
    int WriteParameterMark();
    // After target 01's row: a block back in the product, or never at risk,
    // leaves nothing behind; a block at risk is kept and said.
    void SettleParameterBlock(bool restored);
    // 1 when a kept block refuses every update run (and it has been said).
    int RefuseForKeptBlock();
    // The way out in both front ends: write the kept block back (declare the
    // area, send the block, read it back), or move it and its mark aside
    // into Kept/YYYYMMDD-HHMMSS beside the work folder. 1 success, 0 failure.
    int RestoreKeptParameters();
    int DiscardKeptParameters();
    // The last RunUpdate was refused because a block is kept.
    bool KeptBlockRefused() const { return keptBlockRefused_; }

    // The run's engines and TFTP object (none outside an operation).
    std::unique_ptr<CTargetProtocol> serialEngine;
    std::unique_ptr<CTargetProtocol> networkEngine;
    std::unique_ptr<CTftpSession> tftpSession;

protected:
    // Engine and TFTP creation; tests override them to put fakes on a virtual clock.
    virtual std::unique_ptr<CTargetProtocol> CreateEngine(LinkKind kind);
    virtual std::unique_ptr<CTftpSession> CreateTftpSession();

    // The engine of the current link: serialEngine if there is one, else networkEngine.
    CTargetProtocol* Engine() const;

    ControllerState state_;
    IClock& clock_;
    bool keptBlockRefused_ = false;
};

