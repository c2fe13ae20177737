#include "platform/program_folder.h"

#include <cstdlib>
#include <limits.h>
#include <unistd.h>

std::string ProgramFolder()
{
    std::string folder;
    if (const char* home = std::getenv("KESTRUNE_HOME"); home && *home) {
        folder = home;
    } else {
        char path[PATH_MAX + 1];
        ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
        if (n <= 0) return std::string();
        path[n] = '\0';
        folder = path;
        std::string::size_type slash = folder.rfind('/');
        if (slash == std::string::npos) return std::string();
        folder.erase(slash + 1);
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ProgramDrive() { return std::string(); }
