#include "package/station_liveness.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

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
    const int fd = CreateSharedObject(StationStatusName(), StationStatusSize);
    if (fd < 0) return 0;
    void* view = mmap(nullptr, StationStatusSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return 0;
    }
    fd_ = fd;
    view_ = view;
    record_ = static_cast<StationLivenessRecord*>(view) + (station - 1);

    // Built in memory and stored with one copy, as the table's records are.
    StationLivenessRecord fresh{};
    fresh.state = StationRunning;
    fresh.pid = static_cast<int32_t>(getpid());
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
    const int fd = CreateSharedObject(StationStatusName(), StationStatusSize);
    if (fd < 0) return;
    void* view = mmap(nullptr, StationStatusSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) return;
    auto* record = static_cast<StationLivenessRecord*>(view) + (station - 1);
    std::atomic_ref<uint32_t>(record->eventsDropped).store(count, std::memory_order_release);
    munmap(view, StationStatusSize);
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
    if (view_) munmap(view_, StationStatusSize);
    if (fd_ >= 0) close(fd_);
    view_ = nullptr;
    record_ = nullptr;
    fd_ = -1;
}
