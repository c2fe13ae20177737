// What a supervisor holds open so that the station table outlives the
// stations: where the system drops a shared object with its last user (a
// Windows mapping), the last station to end would take the results with it.
// Creates the table and its liveness records as a station does when they are
// not there yet; elsewhere holds nothing, for the objects stay by themselves.
#pragma once
#include <string>

class CStationTableHold {
public:
    CStationTableHold() = default;
    ~CStationTableHold() { Release(); }
    CStationTableHold(const CStationTableHold&) = delete;
    CStationTableHold& operator=(const CStationTableHold&) = delete;

    // Empty when held (or when nothing needs holding); else why not, naming the object.
    std::string Take();
    void Release();

private:
    int tableFd_ = -1;
    int livenessFd_ = -1;
};
