// The start and the end of a station's run as the two shared objects show
// them, in the order that lets a reader pair a record with its run
// (station_reader.cpp): a reader never sees the previous run's result beside
// a cleared record, nor the new run's record beside the previous run.
//
// At the end the record takes its result first, then the liveness says ended.
//
// Results: 1 when the liveness record was started, 0 with errno set (and
// liveness.Refusal()) when not; the record is cleared either way where it can be.
#pragma once
#include "package/station_liveness.h"
#include "package/station_table.h"

// The liveness says running under this process, then the record is cleared,
// then the liveness says the record is this run's (only when it was cleared).
[[nodiscard]] int BeginStationRun(CStationTable& table, CStationLiveness& liveness, int station);
