#include "platform/stop_request.h"

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopSignal = 0;
char stoppingLine[160] = "kestrune: stopping at the next safe point (again to stop at once)\n";
char stoppedAtOnceLine[160] = "kestrune: stopped at once; the product may be left in update mode\n";

}  // namespace

int StopSignal() { return stopSignal; }

void RequestStop(int signalNumber) { stopSignal = signalNumber; }

void ClearStopRequest() { stopSignal = 0; }

void SetStopLineProgram(const char* program)
{
    std::snprintf(stoppingLine, sizeof stoppingLine, "%s: %s", program, StoppingText);
    std::snprintf(stoppedAtOnceLine, sizeof stoppedAtOnceLine, "%s: %s", program, StoppedAtOnceText);
}

const char* StoppingLine() { return stoppingLine; }

const char* StoppedAtOnceLine() { return stoppedAtOnceLine; }
