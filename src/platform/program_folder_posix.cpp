/*
 * Feeds the environment and the running executable's path into ProgramFolderFor, then creates the
 * folder if the rule picked a state folder. The path comes from the /proc/self/exe link.
 */
#include "platform/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <limits.h>
#include <system_error>
#include <unistd.h>

namespace {

bool IsSet(const char* value) { return value && *value; }

std::string ExecutablePath()
{
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return std::string();
    // readlink adds no terminating zero, so the length comes from n.
    return std::string(path, size_t(n));
}

}  // namespace

std::string ProgramFolder()
{
    const char* kestruneHome = std::getenv("KESTRUNE_HOME");
    const std::string executable = IsSet(kestruneHome) ? std::string() : ExecutablePath();
    const std::string folder =
        ProgramFolderFor(executable, kestruneHome, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    // A result other than the executable's own folder can only be the state folder here; other
    // folders are not created.
    if (!IsSet(kestruneHome) && !folder.empty() && folder != executable.substr(0, executable.rfind('/') + 1)) {
        // The state folder is the program's own: make it, parents and all, for the user alone.
        std::error_code ignored;
        // True means that this call made the folder, so one that was already there keeps its
        // permissions. Failures are ignored and the path is returned regardless.
        if (std::filesystem::create_directories(folder, ignored))
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ignored);
    }
    return folder;
}

std::string ProgramDrive() { return std::string(); }
