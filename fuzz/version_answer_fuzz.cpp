// The version answer parser over a line from the input, compared with a small
// model of the record rule: "VI", then short records (ID ":" 4 characters
// ";") and long ones (ID ":" 20 "," 20 ";"), up to the first CR.
#include <cctype>
#include <cstring>
#include <string>

#include "protocol/target_protocol.h"
#include "support/fuzz_check.h"

namespace {

struct ModelTable {
    std::string primary[20];
    std::string secondary[20];
};

unsigned LeadingHex(const uint8_t* two)
{
    unsigned value = 0;
    for (int i = 0; i < 2 && std::isxdigit(two[i]); ++i)
        value = value * 16 + unsigned(std::isdigit(two[i]) ? two[i] - '0' : std::tolower(two[i]) - 'a' + 10);
    return value;
}

// A C text of at most width characters (the table keeps texts NUL-ended).
std::string Text(const uint8_t* at, size_t width)
{
    size_t n = 0;
    while (n < width && at[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

int Model(const uint8_t* line, size_t count, ModelTable& table)
{
    table = ModelTable{};
    if (count < 3 || line[0] != 'V' || line[1] != 'I') return 0;
    size_t end = 2;
    while (end < count && line[end] != 0x0D) ++end;
    if (end == count) return 0;
    size_t pos = 2;
    while (end - pos >= 3) {
        const uint8_t* r = line + pos;
        const size_t left = end - pos;
        if (r[2] != ':') return 0;
        const unsigned id = LeadingHex(r) & 0xFF;
        if (id < 1 || id > 20) return 0;
        if (left >= 8 && r[7] == ';') {
            table.primary[id - 1] = Text(r + 3, 4);
            table.secondary[id - 1].clear();
            pos += 8;
            continue;
        }
        if (left < 24) break;
        if (r[23] != ',') return 0;
        table.primary[id - 1] = Text(r + 3, 20);   // taken at the comma, even when the record is cut later
        if (left < 45) break;
        if (r[44] != ';') return 0;
        table.secondary[id - 1] = Text(r + 24, 20);
        pos += 45;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1035) return 0;   // the longest line the engine receives
    VersionTable table;
    std::memset(&table, 0x5A, sizeof table);   // cleared by the parse, whatever it held
    const int got = ParseVersionAnswerLine(data, uint32_t(size), table);
    ModelTable want;
    const int expected = Model(data, size, want);
    FUZZ_CHECK(got == expected, "parser says %d, the rule says %d", got, expected);
    for (int id = 0; id < 20; ++id) {
        FUZZ_CHECK(table.primary[id][20] == 0 || std::strlen(table.primary[id]) <= 20, "primary %d not ended", id + 1);
        FUZZ_CHECK(Text(reinterpret_cast<const uint8_t*>(table.primary[id]), 21) == want.primary[id],
                   "ID %d primary \"%s\", the rule says \"%s\"", id + 1, table.primary[id], want.primary[id].c_str());
        FUZZ_CHECK(Text(reinterpret_cast<const uint8_t*>(table.secondary[id]), 21) == want.secondary[id],
                   "ID %d secondary \"%s\", the rule says \"%s\"", id + 1, table.secondary[id],
                   want.secondary[id].c_str());
    }
    return 0;
}
