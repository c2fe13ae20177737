// A serial device's identity on Linux: realpath, the character device's
// number, and the by-id link (udev's, for USB adapters) that leads to it.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <vector>

#include "link/serial_device_identity.h"

namespace {

std::string Resolved(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

SerialDeviceIdentity IdentifySerialDevice(const std::string& device, const std::string& byIdFolder)
{
    SerialDeviceIdentity identity;
    identity.resolvedPath = Resolved(device);
    if (identity.resolvedPath.empty()) {
        identity.resolvedPath = device;
        return identity;
    }
    struct stat status {};
    if (stat(identity.resolvedPath.c_str(), &status) == 0 && S_ISCHR(status.st_mode))
        identity.deviceNumber =
            std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));

    // The first by-id name in order, so the same device gives the same name.
    DIR* folder = opendir(byIdFolder.c_str());
    if (!folder) return identity;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = byIdFolder + "/" + name;
        if (Resolved(path) == identity.resolvedPath) {
            identity.byIdName = path;
            break;
        }
    }
    return identity;
}
