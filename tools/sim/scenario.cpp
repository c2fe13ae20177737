#include "scenario.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The casts matter: isspace is undefined for negative values, which a plain char above 0x7F can
// have. Text of blanks only gives an empty string.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "0x..." is hexadecimal, anything else decimal; the whole text must be a number.
int ParseNumber(const std::string& text, uint64_t max, uint32_t& out)
{
    // The base is always passed explicitly, so a leading zero doesn't mean octal: "010" is 10 and
    // "08" is valid. A bare "0x" is too short for the hexadecimal branch and fails as a decimal
    // number at the x.
    std::string t = Trim(text);
    if (t.empty()) return 0;
    int base = 10;
    size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    char* end = nullptr;
    unsigned long long v = std::strtoull(t.c_str() + start, &end, base);
    // Refuses text without digits, text after the number ("12ab") and values above max. On
    // overflow strtoull returns its largest value, which is above every max used here. out is
    // written only on success, so callers keep their old value after a failure.
    if (end == t.c_str() + start || *end != '\0' || v > max) return 0;
    out = static_cast<uint32_t>(v);
    return 1;
}

// Letter case doesn't matter. Any other word returns 0 and leaves out alone, so callers can pass a
// config field directly.
int ParseBool(const std::string& text, bool& out)
{
    std::string t = Lower(Trim(text));
    if (t == "on" || t == "yes" || t == "true" || t == "1") {
        out = true;
        return 1;
    }
    if (t == "off" || t == "no" || t == "false" || t == "0") {
        out = false;
        return 1;
    }
    return 0;
}

// Callers use the result as an index into config.targets, so the limit of 20 must stay within that
// array. allowZero is set only for the fault keys that accept 0 in place of a target ID.
int ParseTargetId(const std::string& text, int& out, bool allowZero)
{
    uint32_t v = 0;
    if (!ParseNumber(text, 20, v) || (v == 0 && !allowZero)) return 0;
    out = static_cast<int>(v);
    return 1;
}

// Target error codes are written E0..EE (or as a number).
int ParseErrorCode(const std::string& text, uint8_t& out)
{
    std::string t = Trim(text);
    uint32_t v = 0;
    // "E4" becomes "0xE4" and so 228; without this branch it would fail as a decimal number. "EZ"
    // is still refused, since Z is no hexadecimal digit.
    if (t.size() == 2 && (t[0] == 'E' || t[0] == 'e')) {
        if (!ParseNumber("0x" + t, 0xFF, v)) return 0;
    } else if (!ParseNumber(t, 0xFF, v)) {
        return 0;
    }
    out = static_cast<uint8_t>(v);
    return 1;
}

// Parts come back trimmed. An empty part in the middle is kept, but one after a final separator is
// not: "B::3" gives three parts, "B:3:" only two. Empty text gives none, so callers check the
// count before they index.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(Trim(part));
    return parts;
}

// Exactly one upper-case letter after trimming; "b" is refused rather than converted.
int ParseLetter(const std::string& text, char& out)
{
    std::string t = Trim(text);
    if (t.size() != 1 || !std::isupper(static_cast<unsigned char>(t[0]))) return 0;
    out = t[0];
    return 1;
}

// Commas count as blanks, so "1,2 3" and "1,,2" both work. Empty text succeeds with an empty list;
// a caller that needs at least one ID has to check that itself. After a bad ID, out holds the IDs
// read before it.
int ParseIdList(const std::string& text, std::vector<int>& out)
{
    std::string t = text;
    for (char& c : t)
        if (c == ',') c = ' ';
    std::istringstream in(t);
    std::string item;
    out.clear();
    while (in >> item) {
        int id = 0;
        if (!ParseTargetId(item, id, false)) return 0;
        out.push_back(id);
    }
    return 1;
}

// The words are tried before the number. "none" is stored as 7, so both spellings give the same
// setting.
int CheckKindOf(const std::string& text, int& out)
{
    std::string t = Lower(Trim(text));
    if (t == "sum") {
        out = CheckSum;
        return 1;
    }
    if (t == "crc") {
        out = CheckCrc;
        return 1;
    }
    if (t == "ok") {
        out = CheckOk;
        return 1;
    }
    if (t == "none") {
        out = 7;
        return 1;
    }
    uint32_t v = 0;
    if (!ParseNumber(t, 255, v)) return 0;
    out = static_cast<int>(v);
    return 1;
}

// Bits are added to those already set, so several module lines in a scenario accumulate and a
// repeated name does no harm. Names before an unknown one have already set their bits when this
// returns 0.
int ModuleFaultOf(const std::string& text, int& bits)
{
    for (const std::string& name : Split(text, ',')) {
        std::string n = Lower(name);
        if (n == "no-ok")
            bits |= ModuleNoOk;
        else if (n == "no-prompt")
            bits |= ModuleNoPrompt;
        else if (n == "tftp-error")
            bits |= ModuleTftpError;
        else if (n == "stale-ack")
            bits |= ModuleStaleAck;
        else if (n == "foreign-port")
            bits |= ModuleForeignPort;
        else if (n == "lost-ack")
            bits |= ModuleLostAck;
        else if (n == "chatter")
            bits |= ModuleChatter;
        else
            return 0;
    }
    return 1;
}

// Numbers are parsed into v first and stored only when valid; the limit passed to ParseNumber also
// makes the casts to 16 bits lossless. A return of 0 without a message is enough for a plain bad
// value, as ApplySetting then words it.
int ApplyProduct(SimConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    uint32_t v = 0;
    if (key == "model") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        c.model = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "code_high") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        c.codeHigh = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "word_a") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        c.wordA = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "word_b") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        c.wordB = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "slots") {
        if (!ParseNumber(value, 20, v)) return 0;
        c.slots = static_cast<int>(v);
        return 1;
    }
    if (key == "connect_baud") {
        // The limit alone isn't enough: 14400 is below it but has no index. What gets stored is
        // the index, 2 for 38400.
        if (!ParseNumber(value, 115200, v) || BaudIndexOfBps(v) < 0) {
            error = "connect_baud must be 9600, 19200, 38400, 57600 or 115200";
            return 0;
        }
        c.connectBaudIndex = BaudIndexOfBps(v);
        return 1;
    }
    if (key == "update_mode") return ParseBool(value, c.updateMode);
    if (key == "erase_clears_parameters") return ParseBool(value, c.eraseClearsParameters);
    if (key == "speed_check") return ParseBool(value, c.speedCheck);
    if (key == "line_rate") return ParseBool(value, c.lineRate);
    if (key == "reboot_ms") {
        if (!ParseNumber(value, 4000, v)) return 0;
        c.rebootMs = v;
        return 1;
    }
    if (key == "targets") {
        // A separate list means that a bad ID leaves all targets untouched. The key only adds
        // targets: one that already exists through its own section stays even if it isn't listed.
        std::vector<int> ids;
        if (!ParseIdList(value, ids) || ids.empty()) return 0;
        for (int id : ids) c.targets[id].exists = true;
        return 1;
    }
    error = "unknown key";
    return 0;
}

int ApplyTarget(SimTarget& t, const std::string& key, const std::string& value, std::string& error)
{
    uint32_t v = 0;
    // Any setting brings the target into being, even before the key is known to be valid.
    t.exists = true;
    if (key == "version") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        t.version = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "vi") {
        std::string s = Trim(value);
        // Must come before the length check, because "off" has only three characters. It leaves
        // viShort as it was.
        if (Lower(s) == "off") {
            t.viListed = false;
            return 1;
        }
        if (s.size() != 4) {
            error = "vi must be 4 characters (or off)";
            return 0;
        }
        t.viListed = true;
        t.viShort = s;
        return 1;
    }
    if (key == "vi_primary" || key == "vi_secondary") {
        // Not trimmed here, unlike vi: a shorter text can be padded to 20 with blanks if the
        // scenario puts it in double quotes, which keep the outer blanks.
        if (value.size() != 20) {
            error = key + " must be exactly 20 characters";
            return 0;
        }
        (key == "vi_primary" ? t.viPrimary : t.viSecondary) = value;
        return 1;
    }
    if (key == "check") {
        if (!CheckKindOf(value, t.checkKind)) {
            error = "check must be sum, crc, ok, none or a kind 1-7";
            return 0;
        }
        return 1;
    }
    // Within the answer time-outs: 40 s for the first block, 5 s for the others.
    if (key == "erase_ms") {
        if (!ParseNumber(value, 39000, v)) return 0;
        t.eraseMs = v;
        return 1;
    }
    if (key == "write_ms") {
        if (!ParseNumber(value, 4500, v)) return 0;
        t.writeMs = v;
        return 1;
    }
    if (key == "image") {
        t.imageFile = Trim(value);
        return 1;
    }
    if (key == "image_address") {
        if (!ParseNumber(value, 0xFFFFFFFFu, v)) return 0;
        t.imageAddress = v;
        return 1;
    }
    if (key == "routes") {
        if (!ParseIdList(value, t.routes)) return 0;
        // Tells an empty list that was given from no list at all, since "routes =" is valid and
        // leaves routes empty.
        t.routesGiven = true;
        return 1;
    }
    error = "unknown key";
    return 0;
}

int ApplyFaults(SimConfig& c, const std::string& key, const std::string& value, std::string& error)
{
    SimFaults& f = c.faults;
    uint32_t v = 0;
    if (key == "no_text_answer") return ParseBool(value, f.noTextAnswer);
    if (key == "drop") {  // LETTER:COUNT[:TARGET]
        std::vector<std::string> p = Split(value, ':');
        DropRule r;
        if (p.size() < 2 || p.size() > 3 || !ParseLetter(p[0], r.letter) || !ParseNumber(p[1], 1000000, v) ||
            (p.size() == 3 && !ParseTargetId(p[2], r.target, false))) {
            error = "drop is LETTER:COUNT[:TARGET]";
            return 0;
        }
        r.count = static_cast<int>(v);
        f.drops.push_back(r);
        return 1;
    }
    if (key == "error") {  // LETTER:CODE[:TARGET]
        std::vector<std::string> p = Split(value, ':');
        ErrorRule r;
        if (p.size() < 2 || p.size() > 3 || !ParseLetter(p[0], r.letter) || !ParseErrorCode(p[1], r.code) ||
            (p.size() == 3 && !ParseTargetId(p[2], r.target, false))) {
            error = "error is LETTER:CODE[:TARGET], CODE E0 to EE";
            return 0;
        }
        f.errors.push_back(r);
        return 1;
    }
    if (key == "corrupt_checksum") {  // N[:LETTER]
        std::vector<std::string> p = Split(value, ':');
        if (p.empty() || p.size() > 2 || !ParseNumber(p[0], 1000000, v) || v == 0 ||
            (p.size() == 2 && !ParseLetter(p[1], f.corruptChecksumLetter))) {
            error = "corrupt_checksum is N[:LETTER]";
            return 0;
        }
        f.corruptChecksumAt = static_cast<int>(v);
        return 1;
    }
    if (key == "lose_byte") {  // N[:LETTER]
        std::vector<std::string> p = Split(value, ':');
        if (p.empty() || p.size() > 2 || !ParseNumber(p[0], 1000000, v) || v == 0 ||
            (p.size() == 2 && !ParseLetter(p[1], f.loseByteLetter))) {
            error = "lose_byte is N[:LETTER]";
            return 0;
        }
        f.loseByteAt = static_cast<int>(v);
        return 1;
    }
    if (key == "lose_text_byte") {
        if (!ParseNumber(value, 1000000, v) || v == 0) return 0;
        f.loseTextByteAt = static_cast<int>(v);
        return 1;
    }
    if (key == "garbage_before") {
        if (!ParseNumber(value, 1000000, v) || v == 0) return 0;
        f.garbageBeforeAt = static_cast<int>(v);
        return 1;
    }
    if (key == "close_at") {
        if (!ParseNumber(value, 1000000, v) || v == 0) return 0;
        f.closeAt = static_cast<int>(v);
        return 1;
    }
    if (key == "random_faults") {  // SEED[:PERCENT]
        std::vector<std::string> p = Split(value, ':');
        uint32_t percent = 5;
        if (p.empty() || p.size() > 2 || !ParseNumber(p[0], 0xFFFFFFFFu, v) ||
            (p.size() == 2 && (!ParseNumber(p[1], 100, percent) || percent == 0))) {
            error = "random_faults is SEED[:PERCENT], PERCENT 1 to 100";
            return 0;
        }
        f.randomSeed = v;
        f.randomPercent = percent;
        return 1;
    }
    if (key == "cut_at") {
        if (!ParseNumber(value, 1000000, v) || v == 0) return 0;
        f.cutAt = static_cast<int>(v);
        return 1;
    }
    if (key == "answer_delay_ms") {
        if (!ParseNumber(value, 60000, v)) return 0;
        f.answerDelayMs = v;
        return 1;
    }
    if (key == "report_model") {
        if (!ParseNumber(value, 0xFFFF, v)) return 0;
        f.reportModelSet = true;
        f.reportModel = static_cast<uint16_t>(v);
        return 1;
    }
    if (key == "corrupt_readback") return ParseTargetId(value, f.corruptReadback, true);
    if (key == "check_mismatch") return ParseTargetId(value, f.checkMismatch, true);
    if (key == "failed_write") return ParseTargetId(value, f.failedWrite, true);
    if (key == "module") {
        if (!ModuleFaultOf(value, f.moduleFaults)) {
            error = "module faults are no-ok, no-prompt, tftp-error, stale-ack, foreign-port, lost-ack, chatter";
            return 0;
        }
        return 1;
    }
    error = "unknown key";
    return 0;
}

}  // namespace

// The section name may be in any case with blanks around it, but the key is compared exactly as
// given, so callers must pass it trimmed and in lower case, as LoadScenario does.
int ApplySetting(SimConfig& config, const std::string& section, const std::string& key, const std::string& value,
                 std::string& error)
{
    // Must start empty, since an empty text after a failure is the sign that the handler gave no
    // reason.
    error.clear();
    int ok = 0;
    std::string s = Lower(Trim(section));
    if (s == "product") {
        ok = ApplyProduct(config, key, value, error);
    } else if (s.rfind("target", 0) == 0) {
        int id = 0;
        // Whatever follows "target" is the ID; ParseNumber trims it, so "target 03" and "target03"
        // both mean 3. This check also keeps the index below within 1 to 20.
        if (!ParseTargetId(s.substr(6), id, false)) {
            error = "section [target NN] needs a target ID 01 to 20";
            return 0;
        }
        ok = ApplyTarget(config.targets[id], key, value, error);
    } else if (s == "parameters") {
        // In the branches below, the comma expression stores v only after ParseNumber has
        // succeeded and then yields 1. A bad number so leaves the config unchanged and ok at 0.
        uint32_t v = 0;
        if (key == "address")
            ok = ParseNumber(value, 0xFFFFFFFFu, v) && ((config.paramAddress = v), 1);
        else if (key == "size")
            ok = ParseNumber(value, 0x200000, v) && ((config.paramSize = v), 1);
        else if (key == "file") {
            // Only the name is stored; whether the file can be read isn't checked here.
            config.paramFile = Trim(value);
            ok = 1;
        } else
            error = "unknown key";
    } else if (s == "faults") {
        ok = ApplyFaults(config, key, value, error);
    } else if (s == "module") {
        uint32_t v = 0;
        if (key == "write_ms")
            ok = ParseNumber(value, 39000, v) && ((config.moduleWriteMs = v), 1);
        else
            error = "unknown key";
    } else {
        error = "unknown section [" + section + "]";
        return 0;
    }
    // With model = 70000, which is above 0xFFFF, the text becomes [product] model: bad value
    // "70000". The early returns above skip this prefix because their messages already name the
    // section.
    if (!ok && error.empty()) error = "bad value \"" + value + "\"";
    if (!ok) error = "[" + section + "] " + key + ": " + error;
    return ok;
}

int LoadScenario(SimConfig& config, const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return 0;
    }
    std::string line, section;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = Trim(line);
        // A comment needs a line of its own: # or ; after a value becomes part of that value.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t.front() == '[') {
            if (t.back() != ']') {
                error = path + ":" + std::to_string(number) + ": section header without ]";
                return 0;
            }
            // Only target headers are checked here. Any other unknown section name is reported at
            // its first key, and passes unnoticed if it has none.
            section = Trim(t.substr(1, t.size() - 2));
            if (Lower(section).rfind("target", 0) == 0) {
                // A section of its own makes the target exist.
                int id = 0;
                if (!ParseTargetId(section.substr(6), id, false)) {
                    error = path + ":" + std::to_string(number) + ": section [target NN] needs a target ID 01 to 20";
                    return 0;
                }
                config.targets[id].exists = true;
            }
            continue;
        }
        // The first = divides the line, so a value may contain more of them: "a = b=c" gives key a
        // and value "b=c".
        size_t eq = t.find('=');
        if (eq == std::string::npos || section.empty()) {
            error = path + ":" + std::to_string(number) + ": expected key = value inside a [section]";
            return 0;
        }
        std::string key = Lower(Trim(t.substr(0, eq)));
        // Values keep inner blanks; a value in double quotes keeps its outer ones too.
        std::string value = Trim(t.substr(eq + 1));
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        // Just one pair is removed, so quotes inside the value stay.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string message;
        if (!ApplySetting(config, section, key, value, message)) {
            error = path + ":" + std::to_string(number) + ": " + message;
            return 0;
        }
    }
    return 1;
}

// A single existing target is enough to prevent the defaults: with only target 5 set up, targets 1
// to 3 are not added.
void ApplyDefaultTargets(SimConfig& config)
{
    for (int id = 1; id <= MaxTargets; ++id)
        if (config.targets[id].exists) return;
    for (int id = 1; id <= 3; ++id) config.targets[id].exists = true;
}

// Only exact rates match; -1 stands for any other, so callers must test for it before using the
// result as an index.
int BaudIndexOfBps(uint32_t bps)
{
    static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 5; ++i)
        if (rates[i] == bps) return i;
    return -1;
}

// The reverse of BaudIndexOfBps; both tables must keep the same order. An index outside 0 to 4,
// including the -1 for an unknown rate, gives 0, which a caller must not divide by.
uint32_t BpsOfBaudIndex(int index)
{
    static const uint32_t rates[] = {9600, 19200, 38400, 57600, 115200};
    return (index >= 0 && index < 5) ? rates[index] : 0;
}
