// What one process holds now: open file descriptors and memory, read from
// /proc, and the largest of each over a round.
#pragma once
#include <sys/types.h>

#include <algorithm>

struct ProcessFigures {
    long fds = 0;
    long rssKilobytes = 0;
    long peakKilobytes = 0;   // VmHWM, the high-water mark so far

    void TakeMax(const ProcessFigures& other)
    {
        fds = std::max(fds, other.fds);
        rssKilobytes = std::max(rssKilobytes, other.rssKilobytes);
        peakKilobytes = std::max(peakKilobytes, other.peakKilobytes);
    }
};

// Zeros when the process is gone.
ProcessFigures FiguresOf(pid_t pid);
