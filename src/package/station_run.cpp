/*
 * Starts a station's run across both shared objects, keeping Begin's errno past the later stores.
 */
#include "package/station_run.h"

#include <cerrno>

int BeginStationRun(CStationTable& table, CStationLiveness& liveness, int station)
{
    const int begun = liveness.Begin(station);
    const int saved = errno;
    table.ClearRecord(station);
    liveness.RecordCleared();
    errno = saved;
    return begun;
}
