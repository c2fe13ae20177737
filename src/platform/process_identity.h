// Telling a running process from one that has gone, for the liveness view of
// the stations: a pid alone is not enough, since pids are reused and a killed
// child stays a zombie until its parent reaps it.
//
// Results: readings, never failure codes; 0 stands for "cannot be read".
#pragma once
#include <cstdint>
#include <string>

// The start time of a process, a number that differs between two processes
// of one pid (clock ticks since boot from /proc/PID/stat, or the creation
// time Windows keeps); 0 when it cannot be read.
[[nodiscard]] uint64_t ProcessStartTicks(int pid);
// True when no process pid runs any more: no such process, a zombie, or a
// process with another start time (the pid was reused). startTicks 0 skips
// the last check.
[[nodiscard]] bool ProcessGone(int pid, uint64_t startTicks);
// This process's id.
[[nodiscard]] int CurrentProcessId();
// This machine's host name, empty when it cannot be read.
[[nodiscard]] std::string HostName();
// Wall-clock time in milliseconds since 1970-01-01 UTC, comparable between processes.
[[nodiscard]] int64_t WallClockMillis();

// The command line of a process, its arguments joined by blanks; empty when
// it cannot be read (gone, or another user's).
[[nodiscard]] std::string ProcessCommandLine(int pid);
// The path of the program a process runs; empty when it cannot be read.
[[nodiscard]] std::string ProcessExecutable(int pid);
