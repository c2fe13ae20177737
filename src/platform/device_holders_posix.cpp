/*
 * Walks the numeric entries of /proc, which are the processes, and searches the fd folder of each
 * for a character device with the wanted number. The match is by device number, so the path by
 * which a process opened the device does not matter. A process may end during the walk; it then
 * drops out of the list or stays in it without a name.
 */
#include "platform/device_holders.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Digits only: "1234" passes; "self", "." and an empty text do not.
bool IsNumber(const char* text)
{
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool HoldsDevice(const std::string& fdFolder, uint64_t rdev)
{
    DIR* fds = opendir(fdFolder.c_str());
    if (!fds) return false;  // another user's process, or it has just ended
    bool found = false;
    while (const dirent* entry = readdir(fds)) {
        if (!IsNumber(entry->d_name)) continue;
        struct stat target {};
        // stat follows the descriptor's link to the open file itself.
        if (stat((fdFolder + "/" + entry->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
            target.st_rdev == rdev) {
            // One descriptor is enough: a process with several on the device is listed once.
            found = true;
            break;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace

std::vector<ProcessRef> ProcessesHoldingDevice(uint64_t rdev)
{
    std::vector<ProcessRef> holders;
    DIR* proc = opendir("/proc");
    if (!proc) return holders;
    while (const dirent* entry = readdir(proc)) {
        if (!IsNumber(entry->d_name)) continue;
        const int pid = int(std::atol(entry->d_name));
        const std::string folder = std::string("/proc/") + entry->d_name;
        if (!HoldsDevice(folder + "/fd", rdev)) continue;
        ProcessRef holder;
        holder.pid = pid;
        std::ifstream comm(folder + "/comm");
        // getline drops the line feed that ends comm; if the file cannot be opened, the name stays
        // empty.
        std::getline(comm, holder.name);
        holders.push_back(holder);
    }
    closedir(proc);
    return holders;
}
