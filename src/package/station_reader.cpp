#include "package/station_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process_identity.h"
#include "platform/shared_memory.h"

namespace {

// A writer stores a record in well under a microsecond and at most every few
// milliseconds; copies that never agree this often mean a writer gone wild.
constexpr int SettleAttempts = 1000;

enum class Copy { Settled, Unsettled, Failed };

// Reads size bytes at offset into out until two consecutive reads agree.
Copy SettledLoad(int fd, std::size_t offset, void* out, std::size_t size)
{
    unsigned char previous[sizeof(StationRecord)];
    static_assert(sizeof(StationRecord) >= sizeof(StationLivenessRecord));
    if (!LoadSharedBytes(fd, offset, previous, size)) return Copy::Failed;
    for (int attempt = 0; attempt < SettleAttempts; ++attempt) {
        if (!LoadSharedBytes(fd, offset, out, size)) return Copy::Failed;
        if (std::memcmp(previous, out, size) == 0) return Copy::Settled;
        std::memcpy(previous, out, size);
    }
    return Copy::Unsettled;
}

bool LoadLiveness(int fd, int index, StationLivenessRecord& out)
{
    return SettledLoad(fd, sizeof out * std::size_t(index), &out, sizeof out) != Copy::Failed;
}

// One station: its record paired with the run its liveness names. A station
// stores its liveness before it clears its record at the start of a run and
// its record before its liveness at the end, so a record read between two
// equal liveness reads belongs to that liveness. 0 with errno set when the
// table cannot be read.
int ReadStation(int tableFd, int livenessFd, int index, StationView& station)
{
    for (int attempt = 0; attempt < SettleAttempts; ++attempt) {
        StationLivenessRecord before{};
        const bool live = livenessFd >= 0 && LoadLiveness(livenessFd, index, before);
        const Copy copy = tableFd < 0 ? Copy::Settled
                                      : SettledLoad(tableFd, sizeof(StationRecord) * std::size_t(index),
                                                    &station.record, sizeof station.record);
        if (copy == Copy::Failed) return 0;
        station.settled = copy == Copy::Settled;
        if (!live) return 1;
        if (!LoadLiveness(livenessFd, index, station.liveness)) {
            station.liveness = StationLivenessRecord{};  // cut short under us: as if it had none
            return 1;
        }
        if (std::memcmp(&before, &station.liveness, sizeof before) == 0) break;
    }
    // A run that has not cleared its record yet: what the table holds is the
    // previous run's, and the new run's record is about to be empty.
    const StationLivenessRecord& run = station.liveness;
    if (run.state == StationRunning && run.recordStartMs != run.startMs) station.record = StationRecord{};
    if (RecordNotWritten(run)) station.record = StationRecord{};
    return 1;
}

// Times a station could have written: from 2000 to a day ahead of the reader.
constexpr int64_t EarliestPlausibleMs = 946684800000;
constexpr int64_t ClockSlackMs = 86400000;

bool Plausible(int64_t ms, int64_t nowMs) { return ms >= EarliestPlausibleMs && ms <= nowMs + ClockSlackMs; }

}  // namespace

bool RecordNotWritten(const StationLivenessRecord& run)
{
    if (run.startMs == 0 || run.recordStartMs == run.startMs) return false;
    // A station claims its record within moments of its start; one that ended,
    // or has beaten for a while, without doing so could not write it.
    return run.state == StationEnded ||
           (run.state == StationRunning && run.heartbeatMs > run.startMs &&
            uint64_t(run.heartbeatMs) - uint64_t(run.startMs) > uint64_t(RecordClaimSlackMs));  // planted times may be extreme
}

std::string RecordProblem(const StationRecord& record)
{
    const int32_t progress = ProgressOf(record);
    if (progress < 0 || progress > 100)
        return "its record holds what no station writes: progress " + std::to_string(progress) + " (not 0-100)";
    const struct {
        const char* name;
        const char* field;
        int size;
    } texts[] = {{"status", record.statusText, StatusTextSize},
                 {"caption", record.captionText, CaptionTextSize},
                 {"error", record.errorText, ErrorTextSize}};
    for (const auto& text : texts) {
        for (unsigned char c : FieldText(text.field, text.size)) {
            if (c >= 0x20 && c != 0x7F) continue;
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", c);
            return std::string("its record holds what no station writes: control byte ") + code + " in its " +
                   text.name + " text";
        }
    }
    return std::string();
}

const char* StationLifeName(StationLife life)
{
    switch (life) {
    case StationLife::Running: return "running";
    case StationLife::Ended: return "ended";
    case StationLife::Lost: return "lost";
    case StationLife::Corrupt: return "corrupt";
    case StationLife::Idle: break;
    }
    return "idle";
}

StationLife LifeOf(const StationLivenessRecord& liveness, int64_t nowMs)
{
    if (liveness.state == StationNeverRan) return StationLife::Idle;
    if (liveness.state > StationEnded || liveness.pid <= 0 || !Plausible(liveness.startMs, nowMs) ||
        !Plausible(liveness.heartbeatMs, nowMs) ||
        (liveness.state == StationEnded && !Plausible(liveness.endMs, nowMs)))
        return StationLife::Corrupt;
    switch (liveness.state) {
    case StationEnded: return StationLife::Ended;
    case StationRunning:
        if (ProcessGone(liveness.pid, liveness.processStart)) return StationLife::Lost;
        return nowMs - liveness.heartbeatMs > HeartbeatStaleMs ? StationLife::Lost : StationLife::Running;
    default: return StationLife::Idle;
    }
}

int ReadStationTable(StationTableView& view)
{
    view.statusName = StationStatusName();
    view.tableName = StationTableName();
    int tableFd = OpenSharedObjectReadOnly(view.tableName, StationTableSize, view.tableRefusal);
    if (tableFd < 0 && (errno != ENOENT || !view.tableRefusal.empty())) return 0;

    const int livenessFd = OpenSharedObjectReadOnly(view.statusName, StationStatusSize, view.statusRefusal);
    view.hasLiveness = livenessFd >= 0;
    // The first station makes the table before its liveness: one that came
    // between the two opens is read, not taken as missing.
    if (tableFd < 0 && view.hasLiveness) {
        tableFd = OpenSharedObjectReadOnly(view.tableName, StationTableSize, view.tableRefusal);
        if (tableFd < 0 && (errno != ENOENT || !view.tableRefusal.empty())) {
            CloseSharedObject(livenessFd);
            return 0;
        }
    }
    // No table, but runs: shown with empty records rather than as none.
    view.hasTable = tableFd >= 0;
    if (!view.hasTable && !view.hasLiveness) {
        view.statusRefusal.clear();
        errno = ENOENT;
        return 0;
    }
    view.readAtMs = WallClockMillis();
    int read = 1;
    for (int i = 0; i < StationCount && read; ++i) {
        StationView& station = view.stations[i];
        station = StationView{};
        station.station = i + 1;
        read = ReadStation(tableFd, livenessFd, i, station);
        station.life = view.hasLiveness ? LifeOf(station.liveness, view.readAtMs) : StationLife::Idle;
        if (station.life == StationLife::Corrupt) station.problem = "its liveness record holds what no station writes";
        else if (station.life != StationLife::Idle && RecordNotWritten(station.liveness))
            station.problem = "this run's record could not be written (the station says why on its console and in "
                              "its error log: /dev/shm full?); the run's state is its liveness record's";
        if (std::string problem = RecordProblem(station.record); !problem.empty()) {
            station.life = StationLife::Corrupt;
            station.problem = std::move(problem);
            station.record = StationRecord{};
        }
        if (station.life == StationLife::Running || station.life == StationLife::Lost)
            station.heartbeatAgeMs = view.readAtMs - station.liveness.heartbeatMs;
    }
    const int saved = errno;
    CloseSharedObject(livenessFd);
    CloseSharedObject(tableFd);
    errno = saved;
    return read;
}
