#include <windows.h>

#include <chrono>

#include "platform/process_identity.h"

namespace {

// The process's creation time (100 ns since 1601), 0 when it cannot be read.
uint64_t CreationTime(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

uint64_t ProcessStartTicks(int pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) return 0;
    const uint64_t start = CreationTime(process);
    CloseHandle(process);
    return start;
}

bool ProcessGone(int pid, uint64_t startTicks)
{
    if (pid <= 0) return true;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    // Access denied: it exists but belongs to someone else.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process whose handle someone still holds stays openable.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    const uint64_t start = CreationTime(process);
    CloseHandle(process);
    if (ended) return true;
    return startTicks != 0 && start != 0 && start != startTicks;
}

int CurrentProcessId() { return int(GetCurrentProcessId()); }

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
}

int64_t WallClockMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Another process's command line is not for this process to read on Windows
// without its memory: the refusal then names the pid alone.
std::string ProcessCommandLine(int) { return std::string(); }

std::string ProcessExecutable(int pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process) return std::string();
    char path[MAX_PATH];
    DWORD length = sizeof path;
    const BOOL got = QueryFullProcessImageNameA(process, 0, path, &length);
    CloseHandle(process);
    return got ? std::string(path, length) : std::string();
}
