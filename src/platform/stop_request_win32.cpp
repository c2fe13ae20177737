#include <windows.h>

#include <csignal>
#include <cstring>

#include "platform/stop_request.h"

namespace {

void WriteStandardError(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(std::strlen(text)), &written, nullptr);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    int signalNumber = SIGTERM;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: signalNumber = SIGINT; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signalNumber = SIGTERM; break;
    default: return FALSE;
    }
    if (StopSignal() != 0) {
        WriteStandardError(StoppedAtOnceLine());
        ExitProcess(UINT(128 + signalNumber));
    }
    RequestStop(signalNumber);
    WriteStandardError(StoppingLine());
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process when this returns (after at most 5 s):
        // give the run the time to reach its next safe point.
        Sleep(4500);
    }
    return TRUE;
}

}  // namespace

void InstallStopHandlers(const char* program)
{
    SetStopLineProgram(program);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}
