// The command line of kestrune-cli.
#pragma once
#include <string>

#include "app/mqtt/mqtt_settings.h"
#include <vector>

// Exit statuses of kestrune-cli beside the result codes of update (0..8)
// and the OK/NG of check (0/1).
constexpr int ExitPackageNotLoaded = 2;
constexpr int ExitUsage = 3;  // bad command line, an option the controls refuse, or a work folder in use
// update (or /NN) refused before anything was sent: a parameter block is
// kept in the work folder (restore-parameters or discard-parameters ends that).
constexpr int ExitParameterBlockKept = 10;
// A stop by a signal: 128 + its number (130 Ctrl-C, 143 SIGTERM).
constexpr int ExitSignalBase = 128;

struct CliOptions {
    bool help = false;
    bool json = false;  // one JSON object a line on stdout (plan: one object), human text on stderr
    bool version = false;
    std::string station;  // "/NN": automatic mode
    MqttSettings mqtt;    // /NN: its run events to the line's broker
    std::string command;  // versions | check | update | plan | restore-parameters | discard-parameters | ports
    std::string package;
    std::string link;        // rs232c | ethernet
    int comPortIndex = -1;   // 0..7
    std::string portDevice;  // --port given as a device path
    int baudIndex = -1;      // 0..4
    bool haveIp = false;
    unsigned char ip[4] = {0, 0, 0, 0};
    std::string framePort;  // decimal text
    bool haveTargets = false;
    std::vector<int> targets;       // target IDs 1..20
    int checkMode = -1;             // 0 verify, 1 sum
    int skipSame = -1;              // 0 off, 1 on
    int backup = -1;                // 0 off, 1 on
    bool requireSignature = false;  // no trusted keys refuses the package
    std::string trace;              // --trace FILE: every byte on every link
    std::string history;            // --history FILE: the run history's database (empty: the default)
    bool csv = false;               // history: CSV instead of the table
    std::vector<std::string> historyArguments;  // history: what follows the command
    bool product = false;           // versions --product: ask the product for its versions too
    bool toAnotherLink = false;     // restore-parameters over another link or to another address
    int verbosity = 0;              // -1 --quiet, 0, 1 --verbose
};

// 1 with options filled, 0 with error set to a one-line message.
int ParseCliOptions(const std::vector<std::string>& arguments, CliOptions& options, std::string& error);

// restore-parameters or discard-parameters: no package needed, link options only.
bool IsKeptBlockCommand(const std::string& command);

// The --help text.
const char* CliHelpText();
