// Reading the station table as a supervisor does: stations write without a
// lock, so a record counts only when two consecutive copies of it agree; and
// beside each record, whether its station is running, has ended or was lost.
// kestrune-monitor shows this; other views (HTTP, MQTT) take the same.
//
// Results: ReadStationTable 1 success, 0 failure with errno set.
#pragma once
#include <cstdint>
#include <string>

#include "package/station_liveness.h"
#include "package/station_table.h"

enum class StationLife {
    Idle,     // no run is known for the station
    Running,  // its process lives and beats
    Ended,    // the run reported its result
    Lost,     // its process is gone (or silent) without a result
    Corrupt,  // the liveness record or the table's record holds what no station writes
};

// Whether the liveness record names a run whose pid and times can be shown.
[[nodiscard]] inline bool KnownRun(StationLife life)
{
    return life != StationLife::Idle && life != StationLife::Corrupt;
}

// "idle", "running", "ended", "lost", "corrupt".
[[nodiscard]] const char* StationLifeName(StationLife life);

struct StationView {
    int station = 0;
    StationRecord record{};
    // False when the copies kept changing for every attempt: the last copy is shown.
    bool settled = false;
    StationLivenessRecord liveness{};
    StationLife life = StationLife::Idle;
    int64_t heartbeatAgeMs = 0;  // meaningful while running or lost
    // Why the station is corrupt, or why its run has no record (the station
    // could not write it); the record is then shown empty, never as it is.
    std::string problem;
};

// The run the liveness record names never wrote its record: it ended, or has
// run for RecordClaimSlackMs, without clearing it (a full /dev/shm).
constexpr int64_t RecordClaimSlackMs = 2000;
[[nodiscard]] bool RecordNotWritten(const StationLivenessRecord& run);

struct StationTableView {
    std::string tableName;
    std::string statusName;
    // False when no station of this table has run with the liveness records
    // yet, or when the object was refused (statusRefusal says why).
    bool hasLiveness = false;
    // Why the table or the liveness object was not read (another owner, a
    // looser mode, cut short...), with the mend; empty when it was not refused.
    std::string tableRefusal;
    std::string statusRefusal;
    // False when the table is not there but the liveness records are (a
    // station that could not create it, /dev/shm full): the runs are shown,
    // with empty records.
    bool hasTable = true;
    int64_t readAtMs = 0;      // wall clock, ms since 1970-01-01 UTC
    StationView stations[StationCount];
};

// Running or lost from a liveness record, at wall-clock time nowMs; corrupt
// for a state, pid or time that no station writes.
[[nodiscard]] StationLife LifeOf(const StationLivenessRecord& liveness, int64_t nowMs);

// Why a record is one that no station writes (progress outside 0-100, a
// control character in a text), or empty when it may be a station's.
[[nodiscard]] std::string RecordProblem(const StationRecord& record);

// Reads the table and the liveness records beside it, each only when the
// station would use it (platform/shared_memory.h). 1, or 0 with errno set
// (ENOENT when neither the table nor the liveness records exist yet, EACCES
// when the table was refused and tableRefusal says why, ENODATA when it has
// been cut short while being read); the names are filled in either case.
[[nodiscard]] int ReadStationTable(StationTableView& view);
