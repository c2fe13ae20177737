#include "platform/terminal.h"

// A console prompt needs the console's input and output handles apart; this
// build asks for a password file instead (kestrune-pack --password-file).
std::FILE* OpenTerminal() { return nullptr; }

bool SetTerminalEcho(std::FILE*, bool) { return false; }
