/*
 * Resolves names of Windows executables to paths on the Linux host; WindowsProgram tries its
 * subfolders of WindowsBuildFolder in order and returns the first readable file.
 */
#include "e2e_windows/windows_build.h"

#include <unistd.h>

#include <cstdlib>

std::string WindowsBuildFolder()
{
    const char* chosen = std::getenv("KESTRUNE_WINDOWS_BUILD");
    // A variable set to an empty string counts as unset, so the compiled-in folder is used.
    return chosen && *chosen ? chosen : KESTRUNE_WINDOWS_BUILD_DIR;
}

std::string WindowsProgram(const std::string& name)
{
    // The programs' own folders, as CMake lays them out, or the folder itself.
    for (const char* folder : {"/src/app/cli/", "/src/app/win32/", "/tools/pack/", "/tools/monitor/", "/tools/sim/", "/bin/", "/"}) {
        const std::string path = WindowsBuildFolder() + folder + name + ".exe";
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return std::string();
}

std::string WindowsTestTool(const std::string& name) { return KESTRUNE_WINDOWS_TEST_TOOLS "/" + name + ".exe"; }
