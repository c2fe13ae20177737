// What the terminal adds to the status lines: the bytes of each transfer
// (with the rate while it runs) and the closing summary of an update. Both
// are read from the typed run events, never from their texts.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "report/run_event.h"

// "1.2 KiB", "3.4 MiB": a byte count for a person.
std::string ByteSizeText(uint64_t bytes);
// "12.3 s", "1 min 12 s".
std::string DurationText(uint64_t micros);

// One transfer (a target's image sent, or read back) as it goes.
class CTransferMeter {
public:
    // A transfer event: another target or direction starts the meter afresh.
    void Take(const RunEvent& event);
    // "MAIN: 131072 of 262144 bytes sent (50%), 21.3 KiB/s"
    std::string Line(bool withRate) const;
    // A line at each tenth and at the end (verbose output without a terminal).
    bool TenthDue();
    bool Finished() const { return total_ != 0 && done_ >= total_; }
    // "MAIN: 262144 bytes sent in 12.3 s (21.3 KiB/s)"
    std::string FinishedLine() const;

private:
    double BytesPerSecond() const;

    std::string label_;
    RunActivity activity_ = RunActivity::Note;
    uint8_t targetId_ = 0;
    uint64_t done_ = 0;
    uint64_t total_ = 0;
    uint64_t startMicros_ = 0;
    uint64_t lastMicros_ = 0;
    int tenthShown_ = -1;
};

// The targets of an update as its events went: written, passed as the same
// version, failed; and the time from the first event to the result.
class CRunTally {
public:
    void Take(const RunEvent& event);
    bool Ended() const { return ended_; }
    // "Summary: 2 targets written, 1 passed (same version), 1 failed; 1 min 12 s."
    std::string SummaryLine() const;

private:
    std::set<uint8_t> touched_;
    std::set<uint8_t> passed_;
    std::set<uint8_t> failed_;
    uint64_t firstMicros_ = 0;
    uint64_t lastMicros_ = 0;
    bool started_ = false;
    bool ended_ = false;
};
