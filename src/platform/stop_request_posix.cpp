#include <csignal>
#include <cstring>
#include <unistd.h>

#include "platform/stop_request.h"

namespace {

void WriteStandardError(const char* text)
{
    // write(2) is async-signal-safe; stdio is not.
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void OnStopSignal(int signalNumber)
{
    if (StopSignal() != 0) {
        WriteStandardError(StoppedAtOnceLine());
        ::_exit(128 + signalNumber);
    }
    RequestStop(signalNumber);
    WriteStandardError(StoppingLine());
}

}  // namespace

void InstallStopHandlers(const char* program)
{
    SetStopLineProgram(program);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns and sees the stop
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
