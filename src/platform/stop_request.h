// A stop asked for from outside the program (Ctrl-C, SIGTERM). The signal
// handler only records it; the operations look at it at their safe points
// (before a frame is sent, between pauses), so a frame is never cut short.
//
// Results: StopSignal is a reading; nothing here fails.
#pragma once

// The signal that asked for the stop, 0 when none did.
[[nodiscard]] int StopSignal();
// Records a stop; safe to call from a signal handler.
void RequestStop(int signalNumber);
// Forgets a recorded stop (tests, and a front end that starts afresh).
void ClearStopRequest();

// What the handlers say on standard error, after the program's name.
constexpr const char* StoppingText = "stopping at the next safe point (again to stop at once)\n";
constexpr const char* StoppedAtOnceText = "stopped at once; the product may be left in update mode\n";
// The handlers' lines with the program's name ("kestrune-cli: stopping ..."),
// made once before the handlers are installed: a handler only writes them.
const char* StoppingLine();
const char* StoppedAtOnceLine();
void SetStopLineProgram(const char* program);

// SIGINT and SIGTERM (on Windows Ctrl-C and Ctrl-Break count as SIGINT, the
// console's close, logoff and shutdown as SIGTERM): the first records a stop and says so on standard
// error; a second one ends the process at once with 128 + its number.
// program names the lines the handlers write.
void InstallStopHandlers(const char* program);
