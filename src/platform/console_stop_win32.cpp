/*
 * Console events arrive on a thread that Windows starts in the process. OnConsoleEvent passes each
 * one on both ways: to the handler, if one is set, and to the event that Wait blocks on. Both are
 * process-wide, so several CStopWaiter objects share one event.
 */
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <io.h>

#include "platform/console_stop.h"

namespace {

void (*stopHandler)(int) = nullptr;
HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const int signalNumber = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    if (stopHandler) stopHandler(signalNumber);
    if (stopEvent) SetEvent(stopEvent);
    // TRUE keeps the default handler, which would end the process on Ctrl-C, from running.
    return TRUE;
}

}  // namespace

void OnConsoleStop(void (*handler)(int))
{
    stopHandler = handler;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void IgnoreBrokenPipes() {}

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

unsigned StandardOutputColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!StandardOutputIsTerminal() || !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    // Both edges are inclusive: columns 0 to 79 give 80.
    return unsigned(info.srWindow.Right - info.srWindow.Left + 1);
}

CStopWaiter::CStopWaiter()
{
    // Manual reset: once set it stays set, so a stop or a Wake that comes before Wait still ends
    // it.
    if (!stopEvent) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void CStopWaiter::Wait() { WaitForSingleObject(stopEvent, INFINITE); }

void CStopWaiter::Wake() { SetEvent(stopEvent); }
