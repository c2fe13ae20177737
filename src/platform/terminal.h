// The terminal a program was started from, for a prompt that is not echoed
// (a password).
//
// Results: a stream or nullptr; true on success.
#pragma once
#include <cstdio>

// The controlling terminal open for reading and writing; nullptr when there
// is none (a service, a pipe, or a console this build cannot prompt on).
[[nodiscard]] std::FILE* OpenTerminal();
// Turns the terminal's echo off or on again; false when it is not a terminal.
bool SetTerminalEcho(std::FILE* terminal, bool on);
