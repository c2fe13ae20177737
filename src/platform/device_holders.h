// Which processes hold a device open: what an operator needs to know when a
// serial port is busy. Found through /proc; processes of other users stay
// hidden unless we may look at them (root may).
//
// Results: the list, empty when no process is found.
#pragma once
#include <string>
#include <cstdint>
#include <vector>

struct ProcessRef {
    int pid = 0;
    std::string name;  // the command name (/proc/PID/comm), empty when unknown
};

// Every process (this one included) with an open descriptor on the device
// whose device number is rdev.
[[nodiscard]] std::vector<ProcessRef> ProcessesHoldingDevice(uint64_t rdev);
