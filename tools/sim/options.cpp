/*
 * Turns the command line into a SimConfig in two passes: the first answers --help and --version
 * and loads scenario files, the second applies the options from left to right, so a later one
 * overwrites an earlier one. Options that have a scenario key go to ApplySetting with their
 * section and key, most of them through a table; the others write their field directly. The first
 * error ends the parsing with its text in error. The config may be half changed by then, so it is
 * fit for use after OptionsRun alone.
 */
#include "options.h"

#include <cstring>

#include "scenario.h"

namespace {

// One row links an option to the section and key that ApplySetting takes. A new option with one
// value and one scenario key needs just a row here and its lines in HelpText; the parsing loop
// finds it by name.
struct ValueOption {
    const char* name;
    const char* section;
    const char* key;
};

// Options that are one scenario key each.
const ValueOption valueOptions[] = {
    {"--model", "product", "model"},
    {"--code-high", "product", "code_high"},
    {"--slots", "product", "slots"},
    {"--connect-baud", "product", "connect_baud"},
    {"--reboot-ms", "product", "reboot_ms"},
    {"--param-address", "parameters", "address"},
    {"--param-size", "parameters", "size"},
    {"--param-file", "parameters", "file"},
    {"--module-write-ms", "module", "write_ms"},
    {"--drop", "faults", "drop"},
    {"--error", "faults", "error"},
    {"--corrupt-checksum", "faults", "corrupt_checksum"},
    {"--garbage-before", "faults", "garbage_before"},
    {"--lose-byte", "faults", "lose_byte"},
    {"--lose-text-byte", "faults", "lose_text_byte"},
    {"--close-at", "faults", "close_at"},
    {"--cut-at", "faults", "cut_at"},
    {"--random-faults", "faults", "random_faults"},
    {"--answer-delay", "faults", "answer_delay_ms"},
    {"--report-model", "faults", "report_model"},
    {"--corrupt-readback", "faults", "corrupt_readback"},
    {"--check-mismatch", "faults", "check_mismatch"},
    {"--failed-write", "faults", "failed_write"},
    {"--module-fault", "faults", "module"},
};

// Parses a whole decimal number from 0 to 65535 and leaves port alone on failure. ParsePace and
// --patience use it too, for milliseconds and seconds, so its upper limit bounds them as well.
int ParsePort(const char* text, int& port)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The test of *text is needed because strtol accepts an empty string as 0 with end at its
    // terminator. *end refuses a tail, as in "80x", and a number too large for long comes back as
    // LONG_MAX or LONG_MIN, which the range test refuses.
    if (!*text || *end || v < 0 || v > 65535) return 0;
    port = static_cast<int>(v);
    return 1;
}

// Accepts "recorded", "fast", "capped" and "capped:MS". Plain "capped" keeps the cap that config
// already holds, while "capped:250" sets paceCapMs to 250. On failure the pace may already be
// Capped, which does no harm as ParseOptions then gives up.
int ParsePace(const std::string& text, SimConfig& config)
{
    if (text == "recorded" || text == "fast") {
        config.pace = text == "fast" ? SimConfig::Pace::Fast : SimConfig::Pace::Recorded;
        return 1;
    }
    // Compares just the first six characters, so "capped:250" passes here and a tail such as
    // "cappedx" is left for the colon test below.
    if (text.compare(0, 6, "capped") != 0) return 0;
    config.pace = SimConfig::Pace::Capped;
    if (text.size() == 6) return 1;
    int ms = 0;
    // The colon test must come first: once text[6] is known to be ':', c_str() + 7 points at worst
    // to the terminating zero. "capped:" thus hands ParsePort an empty string, which it refuses.
    if (text[6] != ':' || !ParsePort(text.c_str() + 7, ms)) return 0;
    config.paceCapMs = static_cast<uint32_t>(ms);
    return 1;
}

}  // namespace

// The text is a string literal, so the pointer stays valid for the whole run and nobody frees it.
const char* HelpText()
{
    // A raw string: line breaks, quotes and backslashes are printed just as they stand, and it
    // ends at the first closing parenthesis followed by a double quote. The defaults in it are
    // plain text, not taken from SimConfig, so a changed default must be changed here too.
    return R"(kestrune-sim - a simulated product for kestrune: service port with its
targets, flash and parameter block, network module with its TFTP server.

Usage: kestrune-sim [OPTIONS]

Links (serial when no --address is given; both when --serial is given too):
  --serial                serve the service port on a pseudo-terminal
  --link PATH             make PATH a symlink to the pseudo-terminal
                          (point KESTRUNE_COM1 at it)
  --address A.B.C.D       serve Ethernet on this address (e.g. 127.0.0.2)
  --frame-port N          frame port (default 5000)
  --text-port N           text command port (default 23)
  --module-port N         network module command port (default 5001)
  --tftp-port N           TFTP server port (default: the "tftp"/"udp"
                          services entry, 69)

Replay (instead of a product: the product's side of a recorded run):
  --replay TRACE          play the product's side of TRACE, a --trace file of
                          kestrune-cli, on --address (Ethernet) or the
                          pseudo-terminal (serial); where the tool departs
                          from the trace it says so and ends with status 1,
                          status 0 when the tool followed it to the end
  --pace MODE             the product's recorded delays: capped (default,
                          at most 1000 ms each; capped:MS), recorded (as
                          they were) or fast (none)
  --patience S            how much longer than in the recorded run the
                          replay waits for the tool's next step (30 s)

Product (each also a scenario key; options win over the scenario):
  --scenario FILE         read the product from FILE (format below)
  --model CODE            model code, low 16 bits of the 'I' code (0x0009)
  --code-high N           upper 16 bits of the 'I' code (0)
  --slots K               slots of the 'I' answer, 12+6K bytes (3)
  --targets LIST          the targets that exist, e.g. 01,02,03 (01-03 when
                          no target is named anywhere)
  --target NN:KEY=VALUE   one key of [target NN], e.g. --target 02:check=crc;
                          like the section, it makes target NN exist
  --connect-baud BPS      serial frame speed after a reboot or switch (9600)
  --update-mode           start in update mode (a product that no longer
                          answers its text commands is still updatable)
  --erase-clears-parameters
                          erasing target 01 erases the parameter block too
                          (0xFF), so only a restore gives it back
  --no-speed-check        take serial bytes whatever speed the tool's end of
                          the pseudo-terminal is set to
  --line-rate             serial bytes take the time a cable would: ten bit
                          times each (8N1) at the speed the tool's end of
                          the pseudo-terminal is set to, both ways
  --reboot-ms MS          how long a reboot takes (1000)
  --erase-ms MS           erase time of every target (100)
  --write-ms MS           time per program block of every target (0)
  --param-address ADDR    parameter block address (0x1000)
  --param-size N          parameter block size without a file (2048)
  --param-file FILE       parameter block contents
  --module-write-ms MS    the network module's write time before "ok" (500)

Faults:
  --no-text-answer        text commands are neither answered nor obeyed
  --drop L:N[:NN]         the first N answers to frames of letter L (of
                          target NN) are lost on the line
  --error L:CODE[:NN]     frames of letter L (of target NN) are answered 'E'
                          CODE (E0 to EE)
  --corrupt-checksum N[:L] the Nth frame the product sends (of letter L)
                          carries a wrong checksum
  --garbage-before N      noise bytes before the Nth frame the product sends
  --lose-byte N[:L]       the Nth frame the product sends (of letter L) loses
                          its middle byte on the line towards the tool
  --lose-text-byte N      the Nth answer to a text command loses its middle
                          byte on the line (its carriage return still comes)
  --close-at N            at the Nth received frame the connection is closed
                          (serial: the frame is lost)
  --cut-at N              the cable is cut at the Nth message the product
                          receives (frames, text commands, module command
                          lines and TFTP packets, counted together): that
                          message is lost, every connection closes, new ones
                          are closed at once, the serial line and TFTP fall
                          silent; SIGUSR1 mends the cable (the summary's
                          "messages N" counts a run's messages)
  --random-faults SEED[:PERCENT]
                          light faults at random, the same for the same seed:
                          each answer to a frame is, with PERCENT (5) in a
                          hundred, lost, sent with a wrong checksum or sent
                          after noise bytes; never three answers in a row, so
                          that the tool's resends recover
  --answer-delay MS       every answer, frame or text, leaves MS later
  --report-model CODE     the 'I' answer carries this model code
  --corrupt-readback NN   read-back data of target NN (00: every target)
                          differ in one byte; the flash stays right
  --check-mismatch NN     check values of target NN (00: every) are wrong
  --failed-write NN       the first write of target NN (00: every target)
                          loses its last block: every block is answered 'A'
                          and the version is the new one, but the flash
                          keeps the erased bytes there and kind 6 says "NG"
  --module-fault KIND     no-ok (no "ok" after a transfer), no-prompt,
                          tftp-error (ERROR to the write request), stale-ack,
                          foreign-port, lost-ack (each once, at the first
                          DATA block), chatter (a log line every 900 ms
                          instead of "ok" after a transfer); repeat the
                          option or list with commas

Output:
  --transcript FILE       one line per text command, frame and decision
  --dump DIR              written when the product ends (SIGTERM, SIGINT):
                          targetNN.bin, parameter.bin, the module's files,
                          summary.txt
  --help                  this text
  --version               the version and the package key of this build

Standard output: "serial PATH" for the pseudo-terminal, "ethernet ADDRESS
frame N text N module N tftp N" for the sockets, then "ready".

Scenario file: lines "key = value" under [sections]; # or ; starts a
comment; numbers are decimal or 0x-hexadecimal; a value in double quotes
keeps its blanks.
  [product]     model, code_high, word_a, word_b, slots, connect_baud,
                update_mode (on/off), erase_clears_parameters (on/off),
                speed_check (on/off), line_rate (on/off), reboot_ms,
                targets (list)
  [target NN]   (the section makes target NN exist) version (slot version,
                replaced by the version of each completed write), vi (4
                characters, or off), vi_primary and vi_secondary (20
                characters each: a long "VI" record), check (sum, crc, ok,
                none, or kind 1-7), erase_ms, write_ms, image (file),
                image_address, routes (targets it can switch the link to;
                default: every target)
  [parameters]  address, size, file
  [faults]      no_text_answer (on), drop, error, corrupt_checksum,
                lose_byte, lose_text_byte, garbage_before, close_at, cut_at, random_faults,
                answer_delay_ms, report_model, corrupt_readback,
                check_mismatch, failed_write, module (as the options)
  [module]      write_ms
)";
}

// Fills config and tells the caller what to do next; error is meant to be read with OptionsError.
// Since the first pass runs over all arguments before the second starts, --help is answered even
// when an unknown option stands before it.
OptionsResult ParseOptions(int argc, char** argv, SimConfig& config, std::string& error)
{
    // The scenario first, so that every option wins over it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return OptionsHelp;
        if (std::strcmp(argv[i], "--version") == 0) return OptionsVersion;
        if (std::strcmp(argv[i], "--scenario") == 0) {
            if (i + 1 >= argc) {
                error = "--scenario needs a file";
                return OptionsError;
            }
            // Several --scenario options are loaded one after the other into the same config, in
            // the order given.
            if (!LoadScenario(config, argv[i + 1], error)) return OptionsError;
        }
    }
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Takes the next argument as the value and moves i onto it, so that the loop's own ++i
        // then reaches the next option. The argument is taken as it is, even when it starts with
        // dashes. It returns 0 with error set when the command line ends first.
        auto needValue = [&](const char*& value) {
            if (i + 1 >= argc) {
                error = opt + " needs a value";
                return 0;
            }
            value = argv[++i];
            return 1;
        };
        const char* value = nullptr;
        // The file was loaded in the first pass, which also made sure that a name follows; here
        // the name is just stepped over, or it would be reported as an unknown option.
        if (opt == "--scenario") {
            ++i;
            continue;
        }
        // This and the next five options take no value and set their field one way only. No option
        // sets it back, so --line-rate can turn on what a scenario left off, but nothing here
        // turns off a line_rate that the scenario turned on.
        if (opt == "--serial") {
            config.serial = true;
            continue;
        }
        if (opt == "--update-mode") {
            config.updateMode = true;
            continue;
        }
        if (opt == "--erase-clears-parameters") {
            config.eraseClearsParameters = true;
            continue;
        }
        if (opt == "--no-speed-check") {
            config.speedCheck = false;
            continue;
        }
        if (opt == "--line-rate") {
            config.lineRate = true;
            continue;
        }
        if (opt == "--no-text-answer") {
            config.faults.noTextAnswer = true;
            continue;
        }
        bool handled = false;
        // The loop has no break: the names in the table differ, so at most one row matches and
        // needValue moves i once. opt is a copy made before that move, so it still holds the
        // option's name for the error text.
        for (const ValueOption& v : valueOptions) {
            if (opt != v.name) continue;
            if (!needValue(value)) return OptionsError;
            if (!ApplySetting(config, v.section, v.key, value, error)) {
                // ApplySetting leaves the reason in error; the option's name is put before it so
                // that the user sees which argument was refused.
                error = opt + ": " + error;
                return OptionsError;
            }
            handled = true;
        }
        if (handled) continue;
        if (opt == "--link" || opt == "--address" || opt == "--transcript" || opt == "--dump") {
            // One needValue call serves all four options, and the comparisons below pick the
            // field. An option added to the condition above also needs its own line here, or its
            // value would be taken and dropped.
            if (!needValue(value)) return OptionsError;
            if (opt == "--link") config.linkPath = value;
            if (opt == "--address") config.address = value;
            if (opt == "--transcript") config.transcriptPath = value;
            if (opt == "--dump") config.dumpDir = value;
            continue;
        }
        if (opt == "--frame-port" || opt == "--text-port" || opt == "--module-port" || opt == "--tftp-port") {
            // The port goes through this local so that a refused value never reaches config. The
            // chained conditional below yields the chosen field itself, not its value, which is
            // why it can stand on the left of the assignment; tftpPort is what remains when the
            // other three names do not match.
            int port = 0;
            if (!needValue(value) || !ParsePort(value, port)) {
                // Replaces the text that needValue may have set, so a missing value and a bad one
                // give the same message.
                error = opt + " needs a port 0 to 65535";
                return OptionsError;
            }
            (opt == "--frame-port"    ? config.framePort
             : opt == "--text-port"   ? config.textPort
             : opt == "--module-port" ? config.modulePort
                                      : config.tftpPort) = port;
            continue;
        }
        if (opt == "--targets") {
            if (!needValue(value)) return OptionsError;
            // The list is parsed into a copy whose exists flags are all cleared, so that it
            // replaces the set of targets instead of adding to it. With 01 and 02 from the
            // scenario, "--targets 03" leaves 03 alone. A refused list leaves config unchanged.
            SimConfig trial = config;
            for (SimTarget& t : trial.targets) t.exists = false;
            if (!ApplySetting(trial, "product", "targets", value, error)) {
                error = opt + ": a list of target IDs 01 to 20";
                return OptionsError;
            }
            // Copies back nothing but the exists flags, so the versions, images and times already
            // set for a target survive. A --target given earlier keeps its values, but its target
            // exists only if this list names it too.
            for (int id = 1; id <= MaxTargets; ++id) config.targets[id].exists = trial.targets[id].exists;
            continue;
        }
        if (opt == "--target") {
            if (!needValue(value)) return OptionsError;
            std::string v = value;
            // Both searches stop at the first match, so the value itself may hold more colons or
            // equals signs. The order test refuses an '=' before the colon, for which the length
            // of the key below would wrap around.
            size_t colon = v.find(':'), eq = v.find('=');
            if (colon == std::string::npos || eq == std::string::npos || eq < colon) {
                error = "--target needs NN:KEY=VALUE";
                return OptionsError;
            }
            // For "02:check=crc" the colon is at 2 and '=' at 8, which gives the section "target
            // 02", the key "check" (5 characters from 3) and the value "crc".
            if (!ApplySetting(config, "target " + v.substr(0, colon), v.substr(colon + 1, eq - colon - 1),
                              v.substr(eq + 1), error)) {
                error = opt + ": " + error;
                return OptionsError;
            }
            continue;
        }
        if (opt == "--erase-ms" || opt == "--write-ms") {
            if (!needValue(value)) return OptionsError;
            // Applied to a copy of each target so that no target starts to exist.
            for (int id = 1; id <= MaxTargets; ++id) {
                // The target is copied into slot 1 of a scratch config and set there as "target
                // 01", whatever its real number. An exists flag that ApplySetting raises thus
                // lands in the scratch config and is thrown away.
                SimTarget t = config.targets[id];
                SimConfig one;
                one.targets[1] = t;
                if (!ApplySetting(one, "target 01", opt == "--erase-ms" ? "erase_ms" : "write_ms", value, error)) {
                    error = opt + ": " + error;
                    return OptionsError;
                }
                // Both times are copied back though one was set: the other came along in the copy
                // of the target, so it returns unchanged.
                config.targets[id].eraseMs = one.targets[1].eraseMs;
                config.targets[id].writeMs = one.targets[1].writeMs;
            }
            continue;
        }
        if (opt == "--replay") {
            if (!needValue(value)) return OptionsError;
            config.replayPath = value;
            continue;
        }
        if (opt == "--pace") {
            // needValue must succeed before ParsePace runs, since value is still null until then
            // and could not become a string.
            if (!needValue(value) || !ParsePace(value, config)) {
                error = "--pace needs recorded, fast, or capped[:MS] (at most MS ms per delay)";
                return OptionsError;
            }
            continue;
        }
        if (opt == "--patience") {
            int seconds = 0;
            // ParsePort lets through 0 to 65535; the two comparisons after it narrow that to one
            // second up to one hour. They read seconds only once ParsePort has stored it.
            if (!needValue(value) || !ParsePort(value, seconds) || seconds < 1 || seconds > 3600) {
                error = "--patience needs seconds, 1 to 3600";
                return OptionsError;
            }
            config.patienceSeconds = static_cast<uint32_t>(seconds);
            continue;
        }
        // Whatever no branch above took ends here, including a stray word without dashes.
        error = "unknown option " + opt + " (see --help)";
        return OptionsError;
    }
    // Decided after the loop, because --address may come anywhere on the command line. Without an
    // address the serial link is the one left to serve, so it is turned on even if --serial was
    // not given; with an address, serial keeps what was set.
    if (config.address.empty()) config.serial = true;
    return OptionsRun;
}
