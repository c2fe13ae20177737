#include "platform/process_identity.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>
#include <unistd.h>

namespace {

// The state letter and the start time from /proc/PID/stat; false when it cannot be read.
bool ReadProcessStat(int pid, char& state, uint64_t& startTicks)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // The command name in parentheses may itself hold spaces and parentheses.
    const char* fields = std::strrchr(line, ')');
    if (!fields || fields[1] != ' ') return false;
    fields += 2;  // field 3, the state
    state = *fields;
    // Field 22 is 19 fields after the state.
    const char* p = fields;
    for (int skip = 0; skip < 19; ++skip) {
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    startTicks = std::strtoull(p, nullptr, 10);
    return true;
}

}  // namespace

uint64_t ProcessStartTicks(int pid)
{
    char state = 0;
    uint64_t ticks = 0;
    return ReadProcessStat(pid, state, ticks) ? ticks : 0;
}

bool ProcessGone(int pid, uint64_t startTicks)
{
    if (pid <= 0) return true;
    // EPERM: the process exists but belongs to someone else.
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    char state = 0;
    uint64_t ticks = 0;
    if (!ReadProcessStat(pid, state, ticks)) return false;  // no /proc: the signal test has to do
    if (state == 'Z' || state == 'X') return true;
    return startTicks != 0 && ticks != startTicks;
}

int CurrentProcessId() { return int(getpid()); }

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

int64_t WallClockMillis()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string ProcessCommandLine(int pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    std::FILE* file = std::fopen(path, "r");
    if (!file) return std::string();
    std::string line;
    char buffer[512];
    size_t n = 0;
    while (line.size() < 4096 && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) line.append(buffer, n);
    std::fclose(file);
    while (!line.empty() && line.back() == '\0') line.pop_back();
    for (char& c : line)
        if (c == '\0') c = ' ';
    return line;
}

std::string ProcessExecutable(int pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}
