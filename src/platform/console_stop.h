// Ctrl-C and SIGTERM (Ctrl-Break and the console's close on Windows) for
// programs that simply end on them, as kestrune-monitor does; the updater's
// stop at a safe point is stop_request.h.
#pragma once

// Calls handler (async-signal-safe work only: set a flag) on each stop.
void OnConsoleStop(void (*handler)(int signalNumber));

// A client that has gone shows up as a failed write, not as a signal.
void IgnoreBrokenPipes();

// True when standard output is a terminal (not a pipe or a file).
[[nodiscard]] bool StandardOutputIsTerminal();
// The terminal's width in columns; 0 when standard output is no terminal or
// does not say.
[[nodiscard]] unsigned StandardOutputColumns();

// Waits for a stop in one thread while the others work. Made before any
// other thread, so that the stop reaches this waiter and no other thread.
class CStopWaiter {
public:
    CStopWaiter();
    // Returns on Ctrl-C or SIGTERM, or when Wake is called.
    void Wait();
    // Ends Wait from inside the program (the work ended first).
    void Wake();
};
