// A station table of the test's own: $KESTRUNE_STATION_TABLE names an object
// that no other test uses, so the tests run side by side. Removed at the end.
#pragma once
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "package/station_table.h"
#include "platform/process_identity.h"
#include "platform/shared_memory.h"

class PrivateStationTable {
public:
    explicit PrivateStationTable(const std::string& prefix)
    {
        name_ = "/" + prefix + "-" + std::to_string(CurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised test names hold a '/', which an object name may not.
        for (std::size_t i = 1; i < name_.size(); ++i)
            if (name_[i] == '/') name_[i] = '_';
        setenv(StationTableNameVariable, name_.c_str(), 1);
        RemoveSharedObject(name_);
        RemoveSharedObject(name_ + ".status");
#ifdef _WIN32
        // A Windows mapping lives while someone holds it: the test holds the
        // table as a line controller does, so that it outlasts the program's.
        std::string refusal;
        held_ = CreateSharedObject(name_, StationTableSize, refusal);
#endif
    }
    ~PrivateStationTable()
    {
        RemoveSharedObject(name_);
        RemoveSharedObject(name_ + ".status");  // the liveness records beside it
#ifdef _WIN32
        CloseSharedObject(held_);
#endif
        unsetenv(StationTableNameVariable);
    }
    PrivateStationTable(const PrivateStationTable&) = delete;
    PrivateStationTable& operator=(const PrivateStationTable&) = delete;

    const std::string& Name() const { return name_; }

private:
    std::string name_;
#ifdef _WIN32
    int held_ = -1;
#endif
};
