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
#include "update/tftp_session.h"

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

    // The run's engines and TFTP object (none outside an operation).
    std::unique_ptr<CTargetProtocol> serialEngine;
    std::unique_ptr<CTargetProtocol> networkEngine;
    std::unique_ptr<CTftpSession> tftpSession;

protected:
    // Engine and TFTP creation; tests override them to put fakes on a virtual clock.
    virtual std::unique_ptr<CTargetProtocol> CreateEngine(EngineVariant variant);
    virtual std::unique_ptr<CTftpSession> CreateTftpSession();

    // The engine of the current link: serialEngine if there is one, else networkEngine.
    CTargetProtocol* Engine() const;

    ControllerState state_;
    IClock& clock_;
};
