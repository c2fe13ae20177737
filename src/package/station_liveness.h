// What a line supervisor needs beyond the station table to tell a running
// station from one that died: for each station its process id, its start
// time and a heartbeat the running station renews. It lives in a second
// shared-memory object beside the table (the table's name + ".status", so
// "/UpdateInformation.status"), since the table's layout is fixed.
//
// Results: Begin 1 success, 0 failure with errno set; the rest cannot fail.
#pragma once
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "package/station_table.h"

static_assert(std::endian::native == std::endian::little, "the liveness records are little-endian");

enum StationRunState : uint32_t {
    StationNeverRan = 0,
    StationRunning = 1,
    StationEnded = 2,  // the run reported its result
};

// One record per station, 64 bytes, little-endian; station n at 64 * (n - 1).
struct StationLivenessRecord {
    uint32_t state;          // StationRunState
    int32_t pid;             // the station's process
    int64_t startMs;         // run start, ms since 1970-01-01 UTC
    int64_t heartbeatMs;     // renewed every HeartbeatIntervalMs while the process lives
    int64_t endMs;           // when the result was reported; 0 before
    int32_t resultCode;      // the run's ResultCode; -1 before
    uint32_t eventsDropped;  // run events the station could not pass on (its broker was away)
    uint64_t processStart;   // the process's start in clock ticks since boot (tells a reused pid); 0 unknown
    // The startMs of the run whose record the table holds: until a new run
    // has cleared its record this is still the previous run's (or 0), and a
    // reader must not show that record as the new run's.
    int64_t recordStartMs;
    uint8_t reserved[8];
};
static_assert(offsetof(StationLivenessRecord, pid) == 4);
static_assert(offsetof(StationLivenessRecord, startMs) == 8);
static_assert(offsetof(StationLivenessRecord, heartbeatMs) == 16);
static_assert(offsetof(StationLivenessRecord, endMs) == 24);
static_assert(offsetof(StationLivenessRecord, resultCode) == 32);
static_assert(offsetof(StationLivenessRecord, processStart) == 40);
static_assert(offsetof(StationLivenessRecord, recordStartMs) == 48);
static_assert(sizeof(StationLivenessRecord) == 64);

constexpr std::size_t StationStatusSize = sizeof(StationLivenessRecord) * StationCount;
constexpr uint32_t HeartbeatIntervalMs = 500;
// A running station whose heartbeat is this old counts as lost even when its
// pid seems to live (another pid namespace, a frozen process).
constexpr int64_t HeartbeatStaleMs = 5000;

// StationTableName() + ".status".
[[nodiscard]] std::string StationStatusName();

// Sets the dropped-events count of station n's record, from any part of the
// station's process (a publisher that does not hold the writer).
void StoreStationEventsDropped(int station, uint32_t count);

// The writing side, held by a station for its run. Records are stored
// through the descriptor (platform/shared_memory.h), so an object cut short
// under the station never ends it.
class CStationLiveness {
public:
    CStationLiveness() = default;
    ~CStationLiveness() { Close(); }
    CStationLiveness(const CStationLiveness&) = delete;
    CStationLiveness& operator=(const CStationLiveness&) = delete;

    // Marks the station running under this process and starts the heartbeat.
    // 1, or 0 with errno set and Refusal() saying why an existing object was
    // not used (nothing is kept then).
    [[nodiscard]] int Begin(int station);
    // The table's record now belongs to this run (it has been cleared).
    void RecordCleared();
    // The run's result: the station has ended, whatever happens to the process now.
    void End(int resultCode);
    // How many run events the station has dropped so far.
    void SetEventsDropped(uint32_t count);
    // Stops the heartbeat and closes; the record stays as it is.
    void Close();
    [[nodiscard]] bool Active() const { return fd_ >= 0; }
    [[nodiscard]] const std::string& Refusal() const { return refusal_; }
    [[nodiscard]] int64_t StartMs() const { return record_.startMs; }

private:
    void Beat();
    // Bytes [from, to) of the record as it is now; called with mutex_ held.
    void Store(std::size_t from, std::size_t to);
    // All but the dropped-events count.
    void Store();

    int fd_ = -1;
    std::size_t offset_ = 0;
    std::string refusal_;
    StationLivenessRecord record_{};
    std::thread heartbeat_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};
