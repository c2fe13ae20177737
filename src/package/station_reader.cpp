#include "package/station_reader.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/process_identity.h"
#include "platform/shared_memory.h"

namespace {

// A writer stores a record in well under a microsecond and at most every few
// milliseconds; copies that never agree this often mean a writer gone wild.
constexpr int SettleAttempts = 1000;

// Copies size bytes of shared memory into out once two consecutive copies agree.
bool SettledCopy(const void* shared, void* out, std::size_t size)
{
    unsigned char previous[sizeof(StationRecord)];
    static_assert(sizeof(StationRecord) >= sizeof(StationLivenessRecord));
    std::atomic_thread_fence(std::memory_order_acquire);
    std::memcpy(previous, shared, size);
    for (int attempt = 0; attempt < SettleAttempts; ++attempt) {
        // The fence keeps the compiler from taking the second copy for the first.
        std::atomic_thread_fence(std::memory_order_acquire);
        std::memcpy(out, shared, size);
        if (std::memcmp(previous, out, size) == 0) return true;
        std::memcpy(previous, out, size);
    }
    return false;
}

}  // namespace

const char* StationLifeName(StationLife life)
{
    switch (life) {
    case StationLife::Running: return "running";
    case StationLife::Ended: return "ended";
    case StationLife::Lost: return "lost";
    case StationLife::Idle: break;
    }
    return "idle";
}

StationLife LifeOf(const StationLivenessRecord& liveness, int64_t nowMs)
{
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
    CStationTable table;
    const int opened = table.OpenReadOnly();
    view.tableName = table.Name();
    if (!opened) return 0;

    CSharedMapping livenessMapping;
    const StationLivenessRecord* liveness = livenessMapping.OpenReadOnly(view.statusName, StationStatusSize)
                                                ? static_cast<const StationLivenessRecord*>(livenessMapping.View())
                                                : nullptr;
    view.hasLiveness = liveness != nullptr;
    view.readAtMs = WallClockMillis();
    for (int i = 0; i < StationCount; ++i) {
        StationView& station = view.stations[i];
        station = StationView{};
        station.station = i + 1;
        station.settled = SettledCopy(table.Record(i + 1), &station.record, sizeof station.record);
        if (!liveness) continue;
        SettledCopy(&liveness[i], &station.liveness, sizeof station.liveness);
        station.life = LifeOf(station.liveness, view.readAtMs);
        if (station.life == StationLife::Running || station.life == StationLife::Lost)
            station.heartbeatAgeMs = view.readAtMs - station.liveness.heartbeatMs;
    }
    return 1;
}
