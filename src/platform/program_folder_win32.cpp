/*
 * Finds the program's folder from KESTRUNE_HOME or else from the running module's path, and the
 * drive always from the module's path. Text is UTF-8 outside the Windows calls.
 */
#include <windows.h>

#include <cstdlib>

#include "platform/file_system.h"
#include "platform/program_folder.h"
#include "platform/wide_text_win32.h"

namespace {

std::string ModulePath()
{
    // Long paths need more than MAX_PATH: grow until the name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A cut-off name returns the full buffer size, so only n below the size proves that it
        // fitted. The buffer grows from 260 to 520, then 1040 characters.
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // A path the system gave with the long-path prefix is shown without it.
    if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
    return Utf8Of(path);
}

std::string Variable(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    // Unset and empty variables both come back empty, so ProgramFolder treats them alike.
    return value ? Utf8Of(value) : std::string();
}

}  // namespace

std::string ProgramFolder()
{
    const std::string home = Variable(L"KESTRUNE_HOME");
    if (!home.empty()) return EndsWithSeparator(home) ? home : home + SeparatorFor(home);
    const std::string executable = ModulePath();
    const std::string::size_type separator = executable.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : executable.substr(0, separator + 1);
}

std::string ProgramDrive()
{
    const std::string executable = ModulePath();
    // "C:\Tools\tool.exe" gives "C:", while a network path such as "\\server\share\tool.exe" has
    // no drive and gives an empty text.
    if (executable.size() >= 2 && executable[1] == ':') return executable.substr(0, 2);
    return std::string();
}
