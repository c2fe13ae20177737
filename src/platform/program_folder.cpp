/*
 * Chooses the program's folder from text alone, without touching the disk: the explicit setting
 * first, then the executable's folder, and for an installed program a state folder.
 */
#include "platform/program_folder.h"

#include <cstdlib>

namespace {

bool IsSet(const char* value) { return value && *value; }

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string ProgramFolderFor(const std::string& executable, const char* kestruneHome, const char* stateHome,
                             const char* home)
{
    if (IsSet(kestruneHome)) return WithSlash(kestruneHome);
    const std::string::size_type slash = executable.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string folder = executable.substr(0, slash + 1);

    // For "/usr/bin/tool" folder is "/usr/bin/", parent is 4 and the name is the 3 characters
    // "bin". In "bin/tool" no parent slash exists: npos + 1 wraps to 0, and the name is again
    // "bin".
    const std::string::size_type parent = folder.rfind('/', folder.size() - 2);
    const std::string folderName = folder.substr(parent + 1, folder.size() - parent - 2);
    if (folderName != KESTRUNE_INSTALL_BIN_NAME) return folder;
    // A relative state folder is passed over, as it would depend on the current directory.
    if (IsSet(stateHome) && stateHome[0] == '/') return WithSlash(stateHome) + "kestrune/";
    if (IsSet(home)) return WithSlash(home) + ".local/state/kestrune/";
    return folder;  // nowhere else to go: beside the program, as a build tree does
}
