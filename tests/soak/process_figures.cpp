/*
 * Counts the entries of the process's fd directory in /proc, then picks two kB values out of its
 * status file; the walk reports trouble through an error code, so a process that has gone gives
 * zeros, not an exception.
 */
#include "process_figures.h"

#include <filesystem>
#include <fstream>
#include <string>

ProcessFigures FiguresOf(pid_t pid)
{
    ProcessFigures figures;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++figures.fds;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) figures.rssKilobytes = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) figures.peakKilobytes = std::stol(line.substr(6));
    }
    return figures;
}
