#include "package/station_run.h"

#include <cerrno>

int BeginStationRun(CStationTable& table, CStationLiveness& liveness, int station)
{
    const int begun = liveness.Begin(station);
    const int saved = errno;
    // A record that could not be cleared is still the previous run's: the
    // liveness must not claim it for this one, so a reader says it is not this run's.
    if (table.ClearRecord(station)) liveness.RecordCleared();
    errno = saved;
    return begun;
}
