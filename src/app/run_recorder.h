// The run history's sink: one record per command, written when it begins and
// again when it ends, so that a run killed on the way stays visible as one
// that did not end. It reads the controller state and the typed run events,
// never their texts; the store behind IRunHistory does the writing.
#pragma once
#include <cstdint>
#include <string>

#include "app/run_record.h"
#include "platform/clock.h"
#include "report/run_event.h"
#include "update/update_controller.h"

class CRunRecorder {
public:
    // history may be null: nothing is recorded. program: "kestrune-cli", "kestrune".
    // clock: the run's, which times the command (null: the real one).
    CRunRecorder(IRunHistory* history, std::string program, IClock* clock = nullptr);

    // A command begins. A command inside another (the automatic run's update)
    // only brings the record's settings up to date.
    void Begin(const std::string& command, const CUpdateController& controller);
    // Every event of the run, before the quiet filter.
    void OnRunEvent(const RunEvent& event, const CUpdateController& controller);
    // The outcome of a command that ends without a result event (restore,
    // discard): completed or failed.
    void SetCommandSucceeded(bool succeeded);
    // The command ends; the outermost end completes the record.
    void End(const CUpdateController& controller);
    // A command refused before it began (the folder in use): a record of its own.
    void Refuse(const std::string& command, const std::string& reason, const CUpdateController& controller);

    bool Recording() const { return depth_ > 0; }
    const RunRecord& Record() const { return record_; }

private:
    void TakeSettings(const ControllerState& state);
    void TakeTargets(const ControllerState& state);
    TargetRunRecord* RowOf(uint8_t targetId);
    // The target in progress is done: written with its check passed.
    void FinishCurrent(uint64_t micros);
    void TakeVersionsBefore(const CUpdateController& controller);
    std::string Outcome() const;
    void Write();

    IRunHistory* history_;
    std::string program_;
    int depth_ = 0;
    RunRecord record_;
    IClock& clock_;
    int64_t startMillis_ = 0;
    uint64_t startMicros_ = 0;
    bool outcomeShown_ = false;  // the command's outcome is known, at these times
    int64_t outcomeMillis_ = 0;
    uint64_t outcomeMicros_ = 0;
    uint8_t current_ = 0;  // the target being written, 0 for none
    uint64_t currentStart_ = 0;
    uint64_t lastMicros_ = 0;  // the run's clock at its last event
    int commandSucceeded_ = -1;
    bool refused_ = false;  // this record's run was refused before it began
};
