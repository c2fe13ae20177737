#include "package/station_liveness.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/process_identity.h"
#include "platform/shared_memory.h"

std::string StationStatusName() { return StationTableName() + ".status"; }

int CStationLiveness::Begin(int station)
{
    Close();
    if (!CStationTable::IsStation(station)) {
        errno = EINVAL;
        return 0;
    }
    if (!mapping_.Create(StationStatusName(), StationStatusSize) || !mapping_.MapReadWrite()) return 0;
    record_ = static_cast<StationLivenessRecord*>(mapping_.View()) + (station - 1);

    // Built in memory and stored with one copy, as the table's records are.
    StationLivenessRecord fresh{};
    fresh.state = StationRunning;
    fresh.pid = static_cast<int32_t>(CurrentProcessId());
    fresh.startMs = WallClockMillis();
    fresh.heartbeatMs = fresh.startMs;
    fresh.resultCode = -1;
    fresh.processStart = ProcessStartTicks(fresh.pid);
    std::memcpy(record_, &fresh, sizeof fresh);

    stopping_ = false;
    // A thread of its own, so that the heartbeat goes on through the run's
    // long blocking waits (connects, erases, fixed pauses).
    heartbeat_ = std::thread([this] { Beat(); });
    return 1;
}

void CStationLiveness::Beat()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(HeartbeatIntervalMs), [this] { return stopping_; }))
        std::atomic_ref<int64_t>(record_->heartbeatMs).store(WallClockMillis(), std::memory_order_release);
}

void CStationLiveness::End(int resultCode)
{
    if (!record_) return;
    StationLivenessRecord ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);  // not beside a heartbeat store
        std::memcpy(&ended, record_, sizeof ended);
        ended.state = StationEnded;
        ended.endMs = WallClockMillis();
        ended.heartbeatMs = ended.endMs;
        ended.resultCode = resultCode;
        std::memcpy(record_, &ended, sizeof ended);
    }
}

void StoreStationEventsDropped(int station, uint32_t count)
{
    if (!CStationTable::IsStation(station)) return;
    CSharedMapping mapping;
    if (!mapping.Create(StationStatusName(), StationStatusSize) || !mapping.MapReadWrite()) return;
    auto* record = static_cast<StationLivenessRecord*>(mapping.View()) + (station - 1);
    std::atomic_ref<uint32_t>(record->eventsDropped).store(count, std::memory_order_release);
}

void CStationLiveness::SetEventsDropped(uint32_t count)
{
    if (!record_) return;
    // One field, as the heartbeat: a reader sees the old count or the new one.
    std::atomic_ref<uint32_t>(record_->eventsDropped).store(count, std::memory_order_release);
}

void CStationLiveness::Close()
{
    if (heartbeat_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        heartbeat_.join();
    }
    mapping_.Close();
    record_ = nullptr;
}
