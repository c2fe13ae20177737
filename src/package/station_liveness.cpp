/*
 * Keeps one station's liveness record current in a shared memory object. Begin writes a fresh
 * record and starts a thread running Beat, which renews the heartbeat until Close stops it;
 * RecordCleared and End change the record in between. record_ is the local copy that changes are
 * made in first, and mutex_ guards it between that thread and the callers. With no object open,
 * those updates do nothing.
 */
#include "package/station_liveness.h"

#include <cerrno>
#include <chrono>

#include "platform/process_identity.h"
#include "platform/shared_memory.h"

std::string StationStatusName() { return StationTableName() + ".status"; }

namespace {
// Stations count from 1: station 1 lies at offset 0, station 3 two records in.
std::size_t OffsetOf(int station) { return sizeof(StationLivenessRecord) * std::size_t(station - 1); }
}  // namespace

int CStationLiveness::Begin(int station)
{
    // Ends an earlier run first: assigning to heartbeat_ while its thread is still joinable would
    // terminate the process.
    Close();
    if (!CStationTable::IsStation(station)) {
        errno = EINVAL;
        return 0;
    }
    const int fd = CreateSharedObject(StationStatusName(), StationStatusSize, refusal_);
    if (fd < 0) return 0;
    fd_ = fd;
    offset_ = OffsetOf(station);

    // Built in memory and stored whole, as the table's records are.
    record_ = StationLivenessRecord{};
    record_.state = StationRunning;
    record_.pid = static_cast<int32_t>(CurrentProcessId());
    record_.startMs = WallClockMillis();
    record_.heartbeatMs = record_.startMs;
    record_.resultCode = -1;
    record_.processStart = ProcessStartTicks(record_.pid);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Store(0, sizeof record_);  // a new run starts with no events dropped
    }

    // Close has joined any earlier thread, so no lock is needed here. Left true, the flag would
    // end the new thread before its first beat.
    stopping_ = false;
    // A thread of its own, so that the heartbeat goes on through the run's
    // long blocking waits (connects, erases, fixed pauses).
    heartbeat_ = std::thread([this] { Beat(); });
    return 1;
}

// Writes the bytes from from up to, not including, to, at the same offsets in record_ and in the
// station's slot. Callers hold mutex_, so a half-changed record_ is not stored.
void CStationLiveness::Store(std::size_t from, std::size_t to)
{
    // Best effort: the run's result never depends on its liveness record.
    const char* bytes = reinterpret_cast<const char*>(&record_);
    [[maybe_unused]] const int stored =
        StoreSharedBytes(fd_, offset_ + from, bytes + from, to - from, StationStatusSize);
}

void CStationLiveness::Store()
{
    // Around the dropped-events count, which other parts of the process keep
    // (StoreStationEventsDropped).
    constexpr std::size_t count = offsetof(StationLivenessRecord, eventsDropped);
    Store(0, count);
    Store(count + sizeof(uint32_t), sizeof record_);
}

void CStationLiveness::Beat()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for releases the mutex while it sleeps. It returns false when the interval passes,
    // which gives a beat, and true once stopping_ is set, so Close need not wait out the interval.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(HeartbeatIntervalMs), [this] { return stopping_; })) {
        record_.heartbeatMs = WallClockMillis();
        // Only the bytes from heartbeatMs up to endMs go out, leaving the other fields in the
        // shared slot untouched.
        Store(offsetof(StationLivenessRecord, heartbeatMs), offsetof(StationLivenessRecord, endMs));
    }
}

void CStationLiveness::RecordCleared()
{
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    record_.recordStartMs = record_.startMs;
    Store();
}

void CStationLiveness::End(int resultCode)
{
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The heartbeat thread keeps running after this; only Close stops it.
    record_.state = StationEnded;
    record_.endMs = WallClockMillis();
    record_.heartbeatMs = record_.endMs;
    record_.resultCode = resultCode;
    Store();
}

void StoreStationEventsDropped(int station, uint32_t count)
{
    if (!CStationTable::IsStation(station)) return;
    std::string refusal;
    // Opens the object for itself, so it needs no CStationLiveness, and it writes just the count's
    // four bytes, leaving the rest of the record alone.
    const int fd = CreateSharedObject(StationStatusName(), StationStatusSize, refusal);
    if (fd < 0) return;
    [[maybe_unused]] const int stored =
        StoreSharedBytes(fd, OffsetOf(station) + offsetof(StationLivenessRecord, eventsDropped), &count, sizeof count,
                         StationStatusSize);
    CloseSharedObject(fd);
}

void CStationLiveness::SetEventsDropped(uint32_t count)
{
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    record_.eventsDropped = count;
    // Stores the whole record, since Store() without a range would leave out the count just set.
    Store(0, sizeof record_);
}

void CStationLiveness::Close()
{
    if (heartbeat_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so that Beat cannot miss the wake-up between testing the flag
            // and going to sleep. The lock ends before join, because Beat has to take it again to
            // return.
            stopping_ = true;
        }
        wake_.notify_all();
        heartbeat_.join();
    }
    // Closed only after the join, so that Beat does not store through a closed descriptor.
    CloseSharedObject(fd_);
    fd_ = -1;
}
