/*
 * Turns the command-line arguments into a CliOptions, or into one line saying why they are
 * refused, and holds the help text. Parsing takes two passes. The first picks out the flags, file
 * options and broker options that may stand anywhere, and decides whether the rest is automatic
 * mode, history or an ordinary command. The second runs for ordinary commands: it pairs option
 * names with values, checks each value and notes the command, and the rules between options are
 * tested after it, when the order of the arguments no longer matters. No file, port or link is
 * opened here, so a well-formed value may still be refused later.
 */
#include "cli_options.h"

#include <cctype>
#include <cstdlib>

#include "link/baud_rates.h"

namespace {

constexpr const char* RequireSignatureOption = "--require-signature";
constexpr const char* JsonOption = "--json";

// Decimal number of 1..maxDigits digits, nothing else; -1 otherwise.
long DecimalOf(const std::string& text, size_t maxDigits)
{
    // The length limit keeps the number small enough for strtol, so overflow needs no test: the
    // longest call allows 5 digits, at most 99999. Empty text is refused here because strtol would
    // turn it into 0.
    if (text.empty() || text.size() > maxDigits) return -1;
    // strtol alone would accept leading spaces, a sign and trailing characters; this loop refuses
    // " 5", "+5" and "5x", so -1 can only mean a refusal and not a number that was typed.
    for (char c : text)
        if (c < '0' || c > '9') return -1;
    // Base 10 is given explicitly so that leading zeros are harmless: "010" is ten, not octal
    // eight, and the target ID "08" is valid.
    return std::strtol(text.c_str(), nullptr, 10);
}

int ParseIp(const std::string& text, unsigned char ip[4])
{
    size_t start = 0;
    // Each round handles one part: start is its first character, dot the end of it. The fourth
    // part has no dot after it and runs to the end of the text.
    for (int i = 0; i < 4; ++i) {
        const size_t dot = text.find('.', start);
        const bool last = i == 3;
        // A dot must follow the first three parts and must not follow the fourth. "1.2.3" fails at
        // i = 2, where a dot is missing, and "1.2.3.4.5" fails at i = 3, where one is left over.
        if (last != (dot == std::string::npos)) return 0;
        const long part = DecimalOf(text.substr(start, last ? std::string::npos : dot - start), 3);
        // An empty part, as in "1..2.3", comes back as -1; three digits still allow 256 to 999,
        // hence the upper test before the cast to a byte.
        if (part < 0 || part > 255) return 0;
        ip[i] = static_cast<unsigned char>(part);
        // After the fourth part dot is npos and this sum wraps to 0, which does no harm because
        // the loop ends there.
        start = dot + 1;
    }
    return 1;
}

// The options of an ordinary command that take a value. A name needs an entry here and a branch in
// ParseCliOptions: without the entry it is refused before its value is read, without the branch it
// ends in the last else. Flags without a value do not belong here, since a listed name takes the
// next argument as its value.
constexpr const char* OptionNames[] = {"--package", "--link",  "--port",      "--baud",   "--ip",   "--frame-port",
                                       "--targets", "--check", "--skip-same", "--backup"};

bool IsOption(const std::string& name)
{
    for (const char* option : OptionNames)
        if (name == option) return true;
    return false;
}

// The 1 and 0 are what CliOptions stores for skipSame and backup. The -1 is also their "not given"
// default, so the caller has to refuse it at once, or a mistyped value would look like an absent
// option. The match is exact: "ON" gives -1.
int ParseOnOff(const std::string& text)
{
    if (text == "on") return 1;
    if (text == "off") return 0;
    return -1;
}

// --history FILE and --trace FILE (or =FILE): every command writes the
// history and may trace its links, and /NN too, so they are taken wherever
// they stand. 1 taken (i past its value), 0 not one of them, -1 with the reason.
int TakeFileOption(const std::vector<std::string>& given, size_t& i, CliOptions& options, std::string& error)
{
    // Each pair ties a name to the address of its field, so the assignment below writes straight
    // into options. Another file option of this kind needs one more pair.
    for (auto [name, value] : {std::pair{"--history", &options.history}, std::pair{"--trace", &options.trace}}) {
        const std::string option = name;
        const std::string& arg = given[i];
        // The equals sign is part of the prefix, so a longer name that merely starts with
        // "--trace" is not taken for this option and goes on to the later checks.
        const bool inArgument = arg.rfind(option + "=", 0) == 0;
        if (arg != option && !inArgument) continue;
        // With nothing after the name, i stays where it is and the caller's loop simply ends. In
        // the two-argument form i is moved onto the value, so the caller's own ++i goes on behind
        // it.
        if (!inArgument && i + 1 >= given.size()) {
            error = "option " + option + " needs a value";
            return -1;
        }
        *value = inArgument ? arg.substr(option.size() + 1) : given[++i];
        // An empty value is refused rather than stored, because an empty history means the default
        // database and an empty trace counts as not given. i has already passed the value, so the
        // caller can read on after the refusal.
        if (value->empty()) {
            error = option + " needs a file name, not an empty value";
            return -1;
        }
        return 1;
    }
    return 0;
}

}  // namespace

// Shared by the parser, which limits the options of these two commands, and by callers through the
// header. The match is exact, and an empty command gives false.
bool IsKeptBlockCommand(const std::string& command)
{
    return command == "restore-parameters" || command == "discard-parameters";
}

// On a 0 the options are only partly filled. What the first pass read, such as json, verbosity and
// station, is still there to shape how the refusal is reported; the other fields must not be acted
// on.
int ParseCliOptions(const std::vector<std::string>& given, CliOptions& options, std::string& error)
{
    // Starting from the defaults matters beyond clearing old values: -1, empty text and false mean
    // "not given", and the checks at the end rely on that to tell which options were used.
    options = CliOptions{};
    // The flags without a value; automatic mode takes them too, before or after /NN.
    // The broker's options too: they go with /NN, before or after it.
    std::vector<std::string> arguments;
    // Remembers that a broker option was seen even if no URL came with it, so that "--line A"
    // without --mqtt is refused instead of being ignored.
    bool mqttOption = false;
    // The first of these options refused; the rest are still read, so that a station asked for is known.
    std::string refused;
    // What is taken here never reaches the second pass, so these options may stand before or after
    // the command or /NN. A refusal is noted and the loop goes on, because /NN may still follow.
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& arg = given[i];
        if (arg == RequireSignatureOption) {
            options.requireSignature = true;
            continue;
        }
        if (arg == JsonOption) {
            options.json = true;
            continue;
        }
        if (arg == "--csv") {
            options.csv = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet" || arg == "-v" || arg == "--verbose") {
            // Repeating one level is fine: "-q --quiet" leaves -1 both times. With "-q -v" the
            // stored -1 meets level 1 and the pair is refused.
            const int level = arg == "-q" || arg == "--quiet" ? -1 : 1;
            if (options.verbosity != 0 && options.verbosity != level && refused.empty())
                refused = "--quiet and --verbose go against each other: give one";
            // Stored even after a conflict, so the last level given is the one left in options
            // when the refusal is returned.
            options.verbosity = level;
            continue;
        }
        // The file options are tried first, and the broker options only when those return 0, so
        // that one argument is not taken twice. Both move i past a value they take.
        const int file = TakeFileOption(given, i, options, error);
        const int taken = file != 0 ? 0 : TakeMqttOption(given, i, options.mqtt, error);
        // error is overwritten by each later refusal, so the first one is copied to refused and
        // handed back after the loop.
        if (file < 0 || taken < 0) {
            if (refused.empty()) refused = error;
            continue;
        }
        if (file > 0) continue;
        if (taken > 0) {
            mqttOption = true;
            continue;
        }
        // Whatever is left keeps its order. That order counts from here on: /NN and history are
        // recognised only as the first of these arguments.
        arguments.push_back(arg);
    }
    // The test for an empty first argument protects the [0] that follows. "--json /05" is
    // automatic, since --json is already gone; "--package x /05" is not, and its "/05" ends as an
    // unknown command.
    const bool automatic = !arguments.empty() && !arguments[0].empty() && arguments[0][0] == '/';
    // A slash and two characters whose leading number is not 0, as the updater
    // reads it. Kept even when the rest is refused: the caller then knows a
    // station's run was asked for and refuses it whole.
    if (automatic && arguments[0].size() == 3 && std::strtol(arguments[0].c_str() + 1, nullptr, 10) != 0)
        options.station = arguments[0];
    // Held back until the station is known, and placed before the checks below so that the first
    // refused option gives the message.
    if (!refused.empty()) {
        error = refused;
        return 0;
    }
    // Has to come before the --csv test, which would otherwise refuse "--csv history". As history
    // must be the first remaining argument, "--link rs232c history" is refused as an unknown
    // command.
    if (!arguments.empty() && arguments[0] == "history") {
        // Its filters are its own (history_command.cpp).
        options.command = "history";
        // Passed on unread, so a wrong filter does not make this function return 0. For "history
        // show 12" the list is "show", "12".
        options.historyArguments.assign(arguments.begin() + 1, arguments.end());
        return 1;
    }
    if (options.csv) {
        error = "--csv goes with history";
        return 0;
    }
    // The broker options need both automatic mode and a URL. The message depends on which one is
    // missing: with /NN it can only be the URL.
    if (mqttOption && (!automatic || options.mqtt.url.empty())) {
        error = automatic ? "--line, --host-id, --cafile, --credentials and --insecure go with --mqtt URL"
                          : "--mqtt and its options go with automatic mode (/NN)";
        return 0;
    }
    if (automatic) {
        // station stays empty unless the argument is a slash and two characters with a number
        // other than 0, so "/1", "/001", "/ab" and "/00" end here. The upper limit is not tested:
        // "/21" passes this function.
        if (options.station.empty()) {
            error = "not a station number: " + arguments[0] + " (automatic mode takes /01 to /20)";
            return 0;
        }
        // The flags, file options and broker options are already gone, so a second argument is a
        // command, a window option or a stray word. "/05 --link ethernet" is refused here.
        if (arguments.size() > 1) {
            error = "automatic mode takes no further arguments (its settings come from the update information file)";
            return 0;
        }
        return 1;
    }

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Returns at once, so "--help --bogus" succeeds while "--bogus --help" is refused at its
        // first argument. The command can still be empty after this 1, so a caller has to look at
        // help and version before command.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return 1;
        }
        if (arg == "--version") {
            options.version = true;
            return 1;
        }
        if (arg == "--product") {
            options.product = true;
            continue;
        }
        if (arg == "--to-another-link") {
            options.toAnotherLink = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            // --name VALUE or --name=VALUE; an unknown name is said as such, value or not.
            const size_t equals = arg.find('=');
            // Only the first equals sign splits the argument, so "--package=a=b.bin" gives the
            // value "a=b.bin". Without one, equals is npos and substr returns the whole argument.
            const std::string name = arg.substr(0, equals);
            if (!IsOption(name)) {
                error = "unknown option " + name;
                return 0;
            }
            std::string value;
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like: "--package --link" gives a
                // package named "--link". Moving i keeps the value from being read again as an
                // option or command.
                value = arguments[++i];
            } else {
                error = "option " + name + " needs a value";
                return 0;
            }
            if (name == "--package") {
                // An empty value (an unset shell variable) must not fall back to the default package.
                if (value.empty()) {
                    error = "--package needs a file name, not an empty value";
                    return 0;
                }
                options.package = value;
            } else if (name == "--link") {
                if (value != "rs232c" && value != "ethernet") {
                    error = "--link takes rs232c or ethernet, not " + value;
                    return 0;
                }
                options.link = value;
            } else if (name == "--port") {
                // Both forms of the port are cleared first so that the last --port wins: after
                // "--port COM2 --port /dev/ttyUSB0" only the path is set, and comPortIndex is -1
                // again.
                options.comPortIndex = -1;
                options.portDevice.clear();
                // The slash alone tells a path from a COM name. "ttyUSB0" without its folder
                // therefore goes on to the COM test and is refused.
                if (value.find('/') != std::string::npos) {
                    options.portDevice = value;  // whether it opens is the link's to say
                    continue;
                }
                // COM1, com1, Com1: the window's list and DOS habits differ.
                const bool com = value.size() > 3 && std::toupper((unsigned char)value[0]) == 'C' &&
                                 std::toupper((unsigned char)value[1]) == 'O' &&
                                 std::toupper((unsigned char)value[2]) == 'M';
                const long n = com ? DecimalOf(value.substr(3), 1) : -1;
                // One digit at most is read after "COM": COM3 gives 3, while COM10 is too long and
                // gives -1. COM0 and COM9 are numbers but fall outside the range.
                if (n < 1 || n > 8) {
                    error = "--port takes COM1 to COM8 or a device path such as /dev/ttyUSB0, not " + value;
                    return 0;
                }
                // The name counts from 1 and the index from 0, so COM1 is stored as 0 and COM8 as
                // 7. This is why "not given" has to be -1.
                options.comPortIndex = int(n - 1);
            } else if (name == "--baud") {
                options.baudIndex = BaudIndexOfRate(value);
                if (options.baudIndex < 0) {
                    // The message is built from the rate table, so it follows a change there. Five
                    // rates read "a, b, c, d or e": nothing before the first, " or " before the
                    // last, commas between the others.
                    std::string rates;
                    for (uint8_t b = 0; b < SerialBaudCount; ++b)
                        rates += (b == 0                     ? ""
                                  : b + 1 == SerialBaudCount ? " or "
                                                             : ", ") +
                                 std::to_string(BaudRates[b]);
                    error = "--baud takes " + rates + ", not " + value;
                    return 0;
                }
            } else if (name == "--ip") {
                if (!ParseIp(value, options.ip)) {
                    error = "--ip takes an address A.B.C.D of four numbers 0 to 255, not " + value;
                    return 0;
                }
                options.haveIp = true;
            } else if (name == "--frame-port") {
                // Five digits still allow 65536 to 99999, which the range test then refuses.
                const long n = DecimalOf(value, 5);
                if (n < 1 || n > 65535) {
                    error = "--frame-port takes a TCP port 1 to 65535, not " + value;
                    return 0;
                }
                // Written back from the number, which drops leading zeros: "05000" becomes "5000".
                options.framePort = std::to_string(n);
            } else if (name == "--targets") {
                options.haveTargets = true;
                size_t start = 0;
                // Cuts the value at its commas and runs at least once, so an empty value is
                // refused, not read as "no targets". In "01,03" the first round takes "01" and
                // sets start to 3, the second finds no comma and takes "03". An empty item, as in
                // "01,,03" or after a trailing comma, gives -1 and is refused.
                while (true) {
                    const size_t comma = value.find(',', start);
                    const std::string item =
                        value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    const long id = DecimalOf(item, 2);
                    if (id < 1 || id > 20) {
                        error = "--targets takes target IDs 01 to 20 separated by commas, not " + value;
                        return 0;
                    }
                    // Appended in the order given. A second --targets adds to the first instead of
                    // replacing it, and an ID given twice is stored twice.
                    options.targets.push_back(int(id));
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            } else if (name == "--check") {
                // A bad value must be refused right here, since the -1 it leaves is the same as
                // "option not given" for the checks after the loop.
                options.checkMode = value == "verify" ? 0 : value == "sum" ? 1 : -1;
                if (options.checkMode < 0) {
                    error = "--check takes verify or sum, not " + value;
                    return 0;
                }
            } else if (name == "--skip-same") {
                options.skipSame = ParseOnOff(value);
                if (options.skipSame < 0) {
                    error = "--skip-same takes on or off, not " + value;
                    return 0;
                }
            } else if (name == "--backup") {
                options.backup = ParseOnOff(value);
                if (options.backup < 0) {
                    error = "--backup takes on or off, not " + value;
                    return 0;
                }
            } else {
                error = "unknown option " + name;
                return 0;
            }
            continue;
        }
        // A new command has to be added to this test, to the "no command given" message and to the
        // help text.
        if (arg == "versions" || arg == "check" || arg == "update" || arg == "plan" || arg == "restore-parameters" ||
            arg == "discard-parameters" || arg == "ports") {
            // The same command twice is refused as well: "check check" gives "one command only:
            // check or check".
            if (!options.command.empty()) {
                error = "one command only: " + options.command + " or " + arg;
                return 0;
            }
            options.command = arg;
            continue;
        }
        // A dash with something after it is called an option, so "-x" is an unknown option. A lone
        // "-" and an empty argument are called commands.
        error = (arg.size() > 1 && arg[0] == '-' ? "unknown option " : "unknown command ") + arg;
        return 0;
    }
    if (options.command.empty()) {
        error = "no command given (versions, check, update, plan, restore-parameters, discard-parameters, ports, "
                "history or /NN)";
        return 0;
    }
    // Sees whether an option was given by comparing each field with its default. An option that is
    // added for the update or its link needs a term here, or ports would accept it without a word.
    const bool controlOptions = !options.package.empty() || !options.link.empty() || options.comPortIndex >= 0 ||
                                !options.portDevice.empty() || options.baudIndex >= 0 || options.haveIp ||
                                !options.framePort.empty() || options.haveTargets || options.checkMode >= 0 ||
                                options.skipSame >= 0 || options.backup >= 0 || !options.trace.empty();
    if (options.command == "ports" && controlOptions) {
        error = "ports takes no option but --json";
        return 0;
    }
    // Tested after the loop so that "--product versions" works as well as "versions --product".
    if (options.product && options.command != "versions") {
        error = "--product goes with versions (versions --product asks the product for its own)";
        return 0;
    }
    if (options.toAnotherLink && options.command != "restore-parameters") {
        error = "--to-another-link goes with restore-parameters";
        return 0;
    }
    // These commands deal with a parameter block that is already kept, so the choice of targets
    // and the settings of an update have no meaning for them. Refusing them tells the user so,
    // where ignoring them would hide it.
    if (IsKeptBlockCommand(options.command) &&
        (options.haveTargets || options.checkMode >= 0 || options.skipSame >= 0 || options.backup >= 0)) {
        error = options.command +
                " takes the link options only (--package, --link, --port, --baud, --ip, "
                "--frame-port)";
        return 0;
    }
    return 1;
}

// Returns one string literal that lives as long as the program, so the caller must not free it.
const char* CliHelpText()
{
    // The text repeats facts the parser holds on its own, such as option names, accepted values
    // and ranges, and nothing ties the two together. A change to the parser has to be made here by
    // hand too.
    return "Usage: kestrune-cli [OPTIONS] versions [--product] | check | update | plan\n"
           "  or:  kestrune-cli [LINK OPTIONS] restore-parameters [--to-another-link] | discard-parameters\n"
           "  or:  kestrune-cli [--json] ports\n"
           "  or:  kestrune-cli [--json|--csv] history [FILTERS] | history show RUN\n"
           "  or:  kestrune-cli [--json|--csv] history summary [--by hour|day|station|error]\n"
           "  or:  kestrune-cli [--json] [--require-signature] [--trace FILE] [--mqtt URL ...] /NN\n"
           "  or:  kestrune-cli --version | --help\n"
           "\n"
           "Rewrites the firmware of the product from an update package, without a window.\n"
           "\n"
           "Commands:\n"
           "  versions [--product]\n"
           "             list the package's targets and versions (the Check Version list);\n"
           "             --product: ask the product over the chosen link too (\"VI?\" on its\n"
           "             text channel, no reboot, no update mode) and print per target the\n"
           "             package's version, the product's, whether they are the same, and why\n"
           "             the link cannot write a target; --json: one product-version object\n"
           "             per target\n"
           "  check      check communication with the product over the chosen link\n"
           "  update     update every selected target\n"
           "  plan       print the run that update would make with these options, without\n"
           "             opening any link: each row in order with its target, name, version,\n"
           "             whether it may be passed as the same version (asked at run time),\n"
           "             route and 'X' hops, serial speed, post-write check or network module\n"
           "             file, backup; and an estimate of the time (fixed pauses plus the line\n"
           "             time of every frame); --json: one JSON object\n"
           "  restore-parameters [--to-another-link]\n"
           "             write a kept parameter block back to the product over the chosen\n"
           "             link (declare the area, send the block, read it back); refused when\n"
           "             the link or address (IP, or the port's device) is not the one the\n"
           "             block was read from, the only identity of a unit the tool has\n"
           "             (--to-another-link: it is the same unit), or when the product's\n"
           "             model code is not the block's; on success the block and its mark\n"
           "             leave the work folder\n"
           "  discard-parameters\n"
           "             move a kept parameter block and its mark into Kept/YYYYMMDD-HHMMSS/\n"
           "             beside the work folder (nothing is deleted)\n"
           "  ports      list the serial ports of this machine: device, by-id link, transport,\n"
           "             USB vendor:product, product, serial number, and whether it can be\n"
           "             opened now (if not, why); --json: one JSON object a line\n"
           "  history    the run history, newest first: one row a run (when, station,\n"
           "             command, result, package, the first failure; what does not fit\n"
           "             the terminal goes on an aligned line below it); filters:\n"
           "             --since DATE|DURATION, --until DATE|DURATION (2026-12-18,\n"
           "             2026-12-18T06:00, 8h, 2d), --station NN (- for the desk's runs),\n"
           "             --result completed|failed|not-ended|..., --package SHA256|FILE,\n"
           "             --limit N; --json: one JSON object a run, --csv: RFC 4180\n"
           "             history show RUN: one run in full (its number, or the start of\n"
           "             its uid) with the version before and after, outcome, check and\n"
           "             time of each target\n"
           "             history summary [--by hour|day|station|error]: update runs\n"
           "             counted: completed, failed, not ended, yield, median run time,\n"
           "             and the most frequent failures (target, step, code)\n"
           "  /NN        automatic mode of station NN (01 to 20), as kestrune /NN\n"
           "\n"
           "Options (each sets a control of the window and is refused where the window\n"
           "would not let the operator change it; the value follows as the next argument\n"
           "or after an equals sign, --link=ethernet):\n"
           "  --package FILE          load FILE instead of the default package\n"
           "                          KPLZ_MDX770RQ_R0039.bin of the working folder; its option\n"
           "                          lines MW, BP and PV then decide what may be chosen\n"
           "  --link rs232c|ethernet  link (refused when the package's link flags forbid it)\n"
           "  --port COM1..COM8|PATH  serial port (RS-232C link only): COMn opens $KESTRUNE_COMn\n"
           "                          or /dev/ttyS(n-1); or a device path, /dev/ttyUSB0,\n"
           "                          /dev/serial/by-id/...\n"
           "  --baud 9600|19200|38400|57600|115200\n"
           "                          highest serial rate (RS-232C link only)\n"
           "  --ip A.B.C.D            product's IP address, required on the ETHERNET link\n"
           "  --frame-port N          TCP port of the frame channel, default 5000 (ETHERNET only)\n"
           "  --targets 01,03         update only these targets (needs the package option MW:ON;\n"
           "                          each target must be in the package and writable over the link)\n"
           "  --check verify|sum      post-write check mode (sum after the default package;\n"
           "                          verify after --package, as the Select button leaves it)\n"
           "  --skip-same on|off      pass targets that carry the package's version\n"
           "                          (on needs the package option PV:ON)\n"
           "  --backup on|off         back up and restore the product's parameters\n"
           "                          (on needs the package option BP:ON)\n"
           "  --trace FILE            write every byte sent and received on every link (serial,\n"
           "                          text, frame and module ports, TFTP) to FILE, one line per\n"
           "                          frame, text line or datagram: seconds since the start,\n"
           "                          channel, direction, the frame decoded, hex and characters;\n"
           "                          FILE is created 0600 (an own file is emptied, a symbolic\n"
           "                          link refused); also with /NN\n"
           "  -q, --quiet             print only the boxes (the result and the failures) and\n"
           "                          the reasons; no status lines, no closing summary\n"
           "  -v, --verbose           also a line at every tenth of each transfer (bytes sent or\n"
           "                          read back) and each target's bytes, time and rate\n"
           "  --json                  machine-readable output (every command and /NN): one\n"
           "                          JSON object a line on stdout (start, status, progress,\n"
           "                          transfer, report, alert, warning, result; versions: one\n"
           "                          version object per row), the human text on stderr\n"
           "  --mqtt URL              /NN: publish each run event (as --json writes it) to the\n"
           "                          MQTT broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT] on\n"
           "                          kestrune/LINE/HOST/station/NN/events; a broker that is away\n"
           "                          never holds up the run (events wait, the oldest dropped)\n"
           "  --line NAME             the line in the topics (default: default)\n"
           "  --host-id ID            this PC in the topics (default: the host name)\n"
           "  --cafile FILE           the CA certificate of an mqtts:// broker\n"
           "  --credentials FILE      the broker's user name (first line) and password (second)\n"
           "  --insecure              allow that password over plain mqtt://\n"
           "  --history FILE          the run history's database (SQLite), written by every\n"
           "                          command and /NN, read by history; default: history.sqlite\n"
           "                          in the program folder, beside Work/\n"
           "  --require-signature     refuse every package when the program folder has no\n"
           "                          trusted-keys/ with a key in it (also with /NN)\n"
           "  --help                  this text\n"
           "  --version               the version and the package key of this build\n"
           "\n"
           "Signed packages: when <program folder>/trusted-keys/ holds minisign public keys,\n"
           "every package must come with PACKAGE.bin.minisig, a minisign signature by one of\n"
           "them over the whole file; a package without one, or that does not match it, does\n"
           "not load. Without trusted keys packages load unverified (one status line says so).\n"
           "\n"
           "With the default package the start-up fixes All targets, Sum, passing same versions\n"
           "and no backup, whatever the package's option lines say: --targets and --backup on\n"
           "are then refused. A package given with --package keeps its own options.\n"
           "\n"
           "Output: every status text as the Status window shows it, one line each, with the\n"
           "percentage when the progress bar is shown (repeats of the same line are printed\n"
           "once), and every alert as [caption] and its full text, all on stdout. A link\n"
           "that would not open also says why (the device or address and the system's\n"
           "reason), as a status line and on stderr. Usage errors and refused options go\n"
           "to stderr. On a terminal a transfer also shows its bytes and rate on one line\n"
           "that is rewritten; an update ends with a summary (targets written, passed as\n"
           "the same version, failed; the time it took). With --json stdout holds only the\n"
           "JSON lines (a transfer's bytes as \"transfer\" objects) and all of the above goes\n"
           "to stderr.\n"
           "\n"
           "Exit status:\n"
           "  update     its result code: 0 Update completed., 1 Update Failed!,\n"
           "             4 Update target is not selected!, 5 model id is different,\n"
           "             6 Communication error!, 7 Illegal processing!, 8 Unknown error!\n"
           "  check      0 Communication check OK., 1 NG\n"
           "  versions   0; with --product 1 when the product did not answer\n"
           "  restore-parameters, discard-parameters\n"
           "             0 done (or no block kept), 1 not done\n"
           "  plan       0; 4 Update target is not selected!\n"
           "  ports      0\n"
           "  history    0, also when no run matches; 3 for a bad filter or a database\n"
           "             that cannot be read\n"
           "  /NN        the run's result code; 3 for a station outside 01 to 20\n"
           "  10         update or /NN refused before anything was sent: a parameter block\n"
           "             is kept in the work folder (see restore-parameters)\n"
           "  130, 143   stopped by Ctrl-C or SIGTERM at the next safe point (never inside\n"
           "             a frame); a second Ctrl-C stops at once\n"
           "  2          the package does not load\n"
           "  3          bad command line or a refused option; nothing was started\n"
           "  3          also: the work folder (the station folder for /NN) is in use by\n"
           "             another process, named in the alert; nothing was loaded or deleted\n"
           "\n"
           "Environment:\n"
           "  KESTRUNE_HOME           the program folder: Work/, the stations' NN/ folders,\n"
           "                          trusted-keys/. Unset: the program's own folder, or for\n"
           "                          an installed program $XDG_STATE_HOME/kestrune/\n"
           "  KESTRUNE_COMn           the device that COMn opens (default /dev/ttyS(n-1));\n"
           "                          \"kestrune-cli ports\" shows what each opens\n"
           "  KESTRUNE_STATION_TABLE  /NN: the name of the shared station table (default\n"
           "                          /UpdateInformation); kestrune-monitor must read the same\n";
}
