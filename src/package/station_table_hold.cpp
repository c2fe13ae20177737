#include "package/station_table_hold.h"

#include <cerrno>
#include <cstring>

#include "package/station_liveness.h"
#include "package/station_table.h"
#include "platform/shared_memory.h"

namespace {

// The object held, or -1 with the reason in problem.
int Hold(const std::string& name, std::size_t size, std::string& problem)
{
    std::string refusal;
    const int fd = CreateSharedObject(name, size, refusal);
    if (fd < 0 && problem.empty()) problem = refusal.empty() ? name + ": " + std::strerror(errno) : refusal;
    return fd;
}

}  // namespace

std::string CStationTableHold::Take()
{
    Release();
    if (SharedObjectsOutliveTheirUsers()) return std::string();
    std::string problem;
    tableFd_ = Hold(StationTableName(), StationTableSize, problem);
    livenessFd_ = Hold(StationStatusName(), StationStatusSize, problem);
    return problem;
}

void CStationTableHold::Release()
{
    CloseSharedObject(tableFd_);
    CloseSharedObject(livenessFd_);
    tableFd_ = livenessFd_ = -1;
}
