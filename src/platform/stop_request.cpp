#include "platform/stop_request.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void WriteStandardError(const char* text)
{
    // write(2) is async-signal-safe; stdio is not.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void OnStopSignal(int signalNumber)
{
    if (stopSignal != 0) {
        WriteStandardError("kestrune: stopped at once; the product may be left in update mode\n");
        ::_exit(128 + signalNumber);
    }
    stopSignal = signalNumber;
    WriteStandardError("kestrune: stopping at the next safe point (again to stop at once)\n");
}

}  // namespace

int StopSignal() { return stopSignal; }

void RequestStop(int signalNumber) { stopSignal = signalNumber; }

void ClearStopRequest() { stopSignal = 0; }

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and sees the stop
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
