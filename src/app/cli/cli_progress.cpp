/*
 * Turns typed run events into terminal text: progress and closing lines for a transfer, and the
 * counts that close a run. CTransferMeter keeps the latest state of one transfer and works out
 * percent, rate and duration when a line is asked for, so Take has to come before Line, TenthDue
 * or FinishedLine. CRunTally only collects target ids in sets while events arrive; SummaryLine
 * settles which of them count as written.
 */
#include "cli_progress.h"

#include <cstdio>

std::string ByteSizeText(uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

std::string DurationText(uint64_t micros)
{
    char text[32];
    const double seconds = double(micros) / 1e6;
    // From a minute up the fraction is dropped, not rounded: 72900000 micros gives "1 min 12 s".
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%llu min %llu s", static_cast<unsigned long long>(micros / 60000000),
                      static_cast<unsigned long long>(micros / 1000000 % 60));
    return text;
}

namespace {

const char* Direction(RunActivity activity)
{
    return activity == RunActivity::Verifying || activity == RunActivity::Backup ? "read back" : "sent";
}

}  // namespace

void CTransferMeter::Take(const RunEvent& event)
{
    // Compared before done_ and total_ are overwritten below. A byte count that falls back
    // restarts the meter too, which catches the same target being sent again with the same
    // activity and size.
    const bool another = event.targetId != targetId_ || event.activity != activity_ || event.bytesDone < done_ ||
                         event.bytesTotal != total_;
    if (another) {
        targetId_ = event.targetId;
        activity_ = event.activity;
        label_ = TargetLabelOf(event);
        startMicros_ = event.micros;
        tenthShown_ = -1;
    }
    done_ = event.bytesDone;
    total_ = event.bytesTotal;
    lastMicros_ = event.micros;
}

double CTransferMeter::BytesPerSecond() const
{
    // The average since the transfer's first event, not the current speed: 131072 bytes after
    // 2000000 micros are 65536 a second, shown as 64.0 KiB/s. The subtraction is unsigned, so
    // event times must not run backwards.
    const uint64_t elapsed = lastMicros_ - startMicros_;
    return elapsed == 0 ? 0.0 : double(done_) * 1e6 / double(elapsed);
}

std::string CTransferMeter::Line(bool withRate) const
{
    char text[160];
    const int percent = total_ == 0 ? 0 : int(done_ * 100 / total_);
    std::snprintf(text, sizeof text, "%s: %llu of %llu bytes %s (%d%%)", label_.c_str(),
                  static_cast<unsigned long long>(done_), static_cast<unsigned long long>(total_),
                  Direction(activity_), percent);
    std::string line = text;
    // The first event starts the clock: a rate needs a second one.
    if (withRate && lastMicros_ > startMicros_) line += ", " + ByteSizeText(uint64_t(BytesPerSecond())) + "/s";
    return line;
}

bool CTransferMeter::TenthDue()
{
    // At 131072 of 262144 bytes the tenth is 5; a jump there from 2 gives one line, not three.
    // Starting from -1 makes tenth 0 due as well. A true answer is used up: asking again at the
    // same count gives false.
    const int tenth = total_ == 0 ? 0 : int(done_ * 10 / total_);
    if (tenth <= tenthShown_) return false;
    tenthShown_ = tenth;
    return true;
}

std::string CTransferMeter::FinishedLine() const
{
    // Prints total_, not done_, so it describes the transfer correctly only once Finished() holds.
    std::string line = label_ + ": " + std::to_string(total_) + " bytes " + Direction(activity_) + " in " +
                       DurationText(lastMicros_ - startMicros_);
    if (lastMicros_ > startMicros_) line += " (" + ByteSizeText(uint64_t(BytesPerSecond())) + "/s)";
    return line;
}

void CRunTally::Take(const RunEvent& event)
{
    if (!started_) {
        started_ = true;
        firstMicros_ = event.micros;
    }
    lastMicros_ = event.micros;
    switch (event.kind) {
    case RunEventKind::Status:
    case RunEventKind::Progress:
    case RunEventKind::Transfer:
        if (event.targetId == 0) return;
        if (event.activity == RunActivity::Passing) passed_.insert(event.targetId);
        if (event.activity == RunActivity::Erasing || event.activity == RunActivity::Updating ||
            event.activity == RunActivity::Verifying)
            touched_.insert(event.targetId);
        return;
    case RunEventKind::Report:
        if (event.targetId != 0 && event.errorCode != 0) failed_.insert(event.targetId);
        return;
    case RunEventKind::Result: ended_ = true; return;
    case RunEventKind::Alert:
    case RunEventKind::Warning: return;
    }
}

std::string CRunTally::SummaryLine() const
{
    // Touched {1, 2, 3}, passed {4} and failed {3} give 2 written, 1 passed, 1 failed. The failure
    // may arrive after the writing began, so this is decided here and not in Take.
    size_t written = 0;
    for (uint8_t id : touched_)
        if (!failed_.count(id) && !passed_.count(id)) ++written;
    char text[160];
    std::snprintf(text, sizeof text, "Summary: %zu target%s written, %zu passed (same version), %zu failed; %s.",
                  written, written == 1 ? "" : "s", passed_.size(), failed_.size(),
                  DurationText(lastMicros_ - firstMicros_).c_str());
    return text;
}
