// CRecordingOwner: an IProtocolOwner that records every status text, failure
// report and message pump with the virtual time at which it came.
#pragma once
#include <cstdint>
#include "support/event_owners.h"
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/protocol_owner.h"

struct ProgressRecord {
    uint64_t micros;
    int targetId;
    std::string text;
    int showBar;
    int percent;
};

struct TransferRecord {
    int targetId;
    RunActivity activity;
    uint64_t done, total;
};

struct ErrorRecord {
    uint64_t micros;
    int targetId;
    int errorCode;
    int step;
    int progress;
};

class CRecordingOwner : public CFieldProtocolOwner {
public:
    explicit CRecordingOwner(IClock& clock) : clock_(clock) {}

    void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) override
    {
        progress.push_back({clock_.NowMicros(), targetId, text ? text : "", showBar, percent});
    }
    void ReportError(int targetId, int errorCode, int step, int progressPercent) override
    {
        errors.push_back({clock_.NowMicros(), targetId, errorCode, step, progressPercent});
    }
    void ShowTransfer(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total) override
    {
        transfers.push_back({targetId, activity, done, total});
    }
    void PumpMessages() override { pumps.push_back(clock_.NowMicros()); }
    void WhileWaiting() override { waits.push_back(clock_.NowMicros()); }
    void LinkOpenFailed(const std::string& reason) override { reasons.push_back(reason); }

    // The status texts in order, without their other arguments.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ProgressRecord& p : progress) texts.push_back(p.text);
        return texts;
    }

    std::vector<ProgressRecord> progress;
    std::vector<ErrorRecord> errors;
    std::vector<TransferRecord> transfers;
    std::vector<uint64_t> pumps;
    std::vector<uint64_t> waits;  // the looks at the window while waiting
    std::vector<std::string> reasons;  // the lines beside failures

private:
    IClock& clock_;
};
