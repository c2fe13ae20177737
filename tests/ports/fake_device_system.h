// A machine's serial devices as a test describes them: which ports exist,
// their by-id links, and what stat, access and /proc would say of each.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "link/device_system.h"

// The defaults describe a character device of group 20 that exists, can be read and written and is
// held by nobody, so a test sets only what is to go wrong.
struct FakeDevice {
    int statError = 0;          // errno of stat, 0: it exists
    bool characterDevice = true;
    gid_t group = 20;
    int accessError = 0;        // errno of the read/write check
    std::vector<ProcessRef> holders;
};

class CFakeDeviceSystem : public IDeviceSystem {
public:
    std::vector<EnumeratedPort> ports;
    std::vector<std::pair<std::string, std::string>> byId;
    std::map<std::string, FakeDevice> devices;
    std::map<gid_t, std::string> groups{{0, "root"}, {20, "dialout"}, {14, "uucp"}};
    std::vector<gid_t> processGroups;   // what the session has
    // Kept apart from processGroups so that a test can describe a user who was added to a group
    // after logging in: the gid is listed here but missing there.
    std::vector<gid_t> listedGroups;    // what the group database says
    std::string user = "tech";

    std::vector<EnumeratedPort> EnumeratePorts() override { return ports; }
    std::vector<std::pair<std::string, std::string>> ByIdLinks() override { return byId; }
    // Returns an errno value, 0 for success. On an error facts is left untouched.
    int StatDevice(const std::string& path, DeviceFacts& facts) override
    {
        const auto it = devices.find(path);
        if (it == devices.end()) return ENOENT;
        if (it->second.statError) return it->second.statError;
        facts.characterDevice = it->second.characterDevice;
        facts.rdev = RdevOf(path);
        facts.group = it->second.group;
        return 0;
    }
    int CheckReadWrite(const std::string& path) override
    {
        const auto it = devices.find(path);
        return it == devices.end() ? ENOENT : it->second.accessError;
    }
    std::vector<ProcessRef> ProcessesHolding(dev_t rdev) override
    {
        for (const auto& [path, device] : devices)
            if (RdevOf(path) == rdev) return device.holders;
        return {};
    }
    // The count check comes first because groups[gid] would insert an empty name for an unknown
    // gid; such a gid is shown as its number.
    std::string GroupName(gid_t gid) override { return groups.count(gid) ? groups[gid] : std::to_string(gid); }
    bool HasGroup(gid_t gid) override { return Contains(processGroups, gid); }
    bool UserListedInGroup(gid_t gid) override { return Contains(listedGroups, gid); }
    std::string UserName() override { return user; }

private:
    // Makes up a device number from the path's place in the map's sorted order, starting at 1; 0
    // means no such path. With ttyS10, ttyS2 and ttyUSB0 the numbers are 1, 2 and 3. Adding a
    // device that sorts earlier shifts the later ones, so a number holds only while devices is
    // unchanged.
    dev_t RdevOf(const std::string& path) const
    {
        dev_t n = 1;
        for (const auto& entry : devices) {
            if (entry.first == path) return n;
            ++n;
        }
        return 0;
    }
    static bool Contains(const std::vector<gid_t>& list, gid_t gid)
    {
        for (gid_t g : list)
            if (g == gid) return true;
        return false;
    }
};
