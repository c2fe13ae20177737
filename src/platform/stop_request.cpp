/*
 * Holds the one recorded stop as a volatile sig_atomic_t, which a signal handler may write while
 * ordinary code reads it.
 */
#include "platform/stop_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

}  // namespace

int StopSignal() { return stopSignal; }

void RequestStop(int signalNumber) { stopSignal = signalNumber; }

void ClearStopRequest() { stopSignal = 0; }
