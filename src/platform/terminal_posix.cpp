/*
 * Opens the controlling terminal and switches its echo, leaving its other settings as they were
 * read.
 */
#include <termios.h>

#include "platform/terminal.h"

std::FILE* OpenTerminal() { return std::fopen("/dev/tty", "r+"); }

bool SetTerminalEcho(std::FILE* terminal, bool on)
{
    termios settings{};
    if (tcgetattr(fileno(terminal), &settings) != 0) return false;
    if (on)
        settings.c_lflag |= tcflag_t(ECHO);
    else
        settings.c_lflag &= ~tcflag_t(ECHO);
    // TCSAFLUSH also discards input not yet read, so keys typed before the switch do not end up in
    // the answer.
    return tcsetattr(fileno(terminal), TCSAFLUSH, &settings) == 0;
}
