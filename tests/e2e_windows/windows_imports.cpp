/*
 * Finds the DLLs that would be missing next to a set of Windows programs. UnshippedImports walks a
 * folder tree, has ImportedDlls run objdump on each .exe and .dll, and reports the imports that
 * are neither in the system list nor in the importer's own folder. The scratch file is shared by
 * the runs, which follow one another: each reads it and removes it before the next begins.
 */
#include "e2e_windows/windows_imports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>

#include "support/e2e_support.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 0x7F, hence the cast.
    for (char& c : text) c = char(std::tolower((unsigned char)c));
    return text;
}

// DLLs every Windows 10 has in System32; the programs and the window may
// import these and nothing else that the zip does not carry.
const std::set<std::string> SystemDlls{
    "advapi32.dll", "bcrypt.dll",   "comctl32.dll", "comdlg32.dll", "crypt32.dll",    "dbghelp.dll", "dwmapi.dll",
    "gdi32.dll",    "imm32.dll",    "iphlpapi.dll", "kernel32.dll", "kernelbase.dll", "msvcrt.dll",  "mswsock.dll",
    "ntdll.dll",    "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",     "secur32.dll", "setupapi.dll",
    "shell32.dll",  "shlwapi.dll",  "ucrtbase.dll", "user32.dll",   "userenv.dll",    "uxtheme.dll", "version.dll",
    "winmm.dll",    "winspool.drv", "ws2_32.dll"};

bool SystemDll(const std::string& name)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const std::string lower = Lower(name);
    // The Universal CRT's API sets come with Windows 10.
    return SystemDlls.count(lower) > 0 || lower.rfind("api-ms-win-", 0) == 0;
}

bool PeFile(const fs::path& path)
{
    const std::string extension = Lower(path.extension().string());
    return extension == ".exe" || extension == ".dll";
}

}  // namespace

std::vector<std::string> ImportedDlls(const std::string& file, const std::string& scratch, std::string& error)
{
    const std::string& output = scratch;
    ChildProcess objdump;
    std::vector<std::string> names;
    error.clear();
    if (!objdump.Start({"/usr/bin/x86_64-w64-mingw32-objdump", "-p", file}, "", {}, output) || objdump.Wait(60) != 0) {
        error = "objdump -p " + file + " failed: " + ReadWholeFile(output);
        std::error_code ignored;
        fs::remove(output, ignored);
        return names;
    }
    // The stream holds its own copy of the text, so the file can go before parsing; the error_code
    // overload keeps a failed removal from throwing.
    std::istringstream lines(ReadWholeFile(output));
    std::error_code ignored;
    fs::remove(output, ignored);
    const std::string marker = "DLL Name: ";
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + marker.size());
        while (!name.empty() && std::isspace((unsigned char)name.back())) name.pop_back();
        names.push_back(name);
    }
    // A run that succeeds but lists no DLL is an error too, so an empty result comes with error
    // set.
    if (names.empty()) error = file + " has no import table (not a PE file?)";
    return names;
}

std::vector<std::string> UnshippedImports(const std::string& folder, const std::string& scratch)
{
    std::vector<std::string> missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || !PeFile(entry.path())) continue;
        // Both sides are compared in lower case, as Windows ignores case in DLL names: an import
        // of ZLIB1.dll is met by zlib1.dll in the same folder, but not by one in a parent or
        // subfolder.
        std::set<std::string> beside;
        for (const auto& sibling : fs::directory_iterator(entry.path().parent_path()))
            beside.insert(Lower(sibling.path().filename().string()));
        const std::string name = fs::relative(entry.path(), folder).string();
        std::string error;
        const std::vector<std::string> imports = ImportedDlls(entry.path().string(), scratch, error);
        // A file that could not be read adds its error as a line, so it cannot pass for one with
        // nothing missing.
        if (!error.empty()) missing.push_back(error);
        for (const std::string& dll : imports)
            if (!SystemDll(dll) && beside.count(Lower(dll)) == 0) missing.push_back(name + " imports " + dll);
    }
    // Directory iteration has no defined order; sorting makes the result repeatable.
    std::sort(missing.begin(), missing.end());
    return missing;
}
