// The command line of kestrune-sim. Options set the same keys as the
// scenario file and win over it, whatever their order.
#pragma once
#include <string>

#include "sim_config.h"

enum OptionsResult { OptionsRun = 0, OptionsHelp = 1, OptionsError = 2, OptionsVersion = 3 };

OptionsResult ParseOptions(int argc, char** argv, SimConfig& config, std::string& error);
const char* HelpText();
