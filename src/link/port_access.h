// Why a serial device can or cannot be opened, in one place: the link says
// it when its open fails, the port listing says it without opening anything.
#pragma once
#include <string>
#include <vector>

#include "link/device_system.h"

enum class PortAccess { Available, Missing, Denied, Busy, NotSerial, Failed };

struct PortAccessStatus {
    PortAccess access = PortAccess::Available;
    int systemError = 0;              // the errno behind it, 0 when none
    std::string group;                // Denied: the device's group
    bool groupListed = false;         // Denied: the user is in that group, the session not yet
    std::string user;                 // Denied: who would join the group
    std::vector<ProcessRef> holders;  // Busy: who has the device open
    std::string detail;               // Failed: what was being done
};

// The reason for an open (or lock, or setting) of path that failed with errno
// systemError. detail names the step for failures without a reason of their own.
PortAccessStatus ExplainOpenFailure(IDeviceSystem& system, const std::string& path, int systemError,
                                    const std::string& detail = {});

// Whether path could be opened now, found without opening it: opening a
// serial port raises its modem lines, which resets some devices.
PortAccessStatus ProbePortAccess(IDeviceSystem& system, const std::string& path);

// The reason as a phrase: "permission denied; ...", "busy, in use by ...";
// "available" when nothing stands in the way.
std::string PortAccessText(const PortAccessStatus& status);

// Short names for machine-readable output: available, missing, permission,
// busy, not-serial, error.
const char* PortAccessName(PortAccess access);
