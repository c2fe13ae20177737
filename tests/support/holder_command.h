#pragma once
// A refused start names the holder's command line in parentheses where the
// system tells it (Linux does; Windows gives no other process's command line).
#include <string>

#include "platform/process_identity.h"

inline std::string CommandInParentheses(int pid)
{
    const std::string command = ProcessCommandLine(pid);
    return command.empty() ? std::string() : " (" + command + ")";
}
