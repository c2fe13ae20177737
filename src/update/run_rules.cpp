/*
 * Holds the decisions that turn package data and settings into a run: which rows a link takes, how
 * to reach a target, at what speed, with what check and under what file name. The functions depend
 * on their arguments alone and keep no state, so a caller gets the same answer whether it plans or
 * acts. Refusals come back as an empty text, a false or a refused choice, which the caller must
 * test before it goes on.
 */
#include "update/run_rules.h"

#include <algorithm>
#include <cstdio>

#include "package/check_kinds.h"
#include "package/hex_digits.h"

namespace {

// One pair of the route: its leading hexadecimal digits (none gives 0).
uint8_t RoutePair(const std::string& route, size_t position)
{
    // A position past the end gives 0, and the length is cut to what is left, so a route of odd
    // length is not read beyond its last character.
    if (position >= route.size()) return 0;
    return uint8_t(LeadingHexValue(route.data() + position, std::min<size_t>(2, route.size() - position)));
}

}  // namespace

bool RowTakenOnLink(const ControllerState& state, int row, uint8_t linkBit)
{
    if (row < 0 || row >= MaxTargets) return false;
    // One shared bit is enough when linkBit holds several.
    return state.targetSelected[size_t(row)] && (state.package.targets[size_t(row)].linkMask & linkBit) != 0;
}

const char* LinkDisplayName(LinkKind kind) { return kind == LinkSerial ? "RS-232C" : "Ethernet"; }

std::string RowLinkRefusal(const TargetEntry& entry, LinkKind kind)
{
    const uint8_t overSerial = LinkMaskRs232c;
    // The bootloader bit counts as network here, so a network module image is refused over RS-232C
    // with "Ethernet only".
    const uint8_t overNetwork = LinkMaskEthernet | LinkMaskBootloader;
    const uint8_t mask = entry.linkMask;
    if ((mask & (kind == LinkSerial ? overSerial : overNetwork)) != 0) return std::string();
    if ((mask & (kind == LinkSerial ? overNetwork : overSerial)) != 0)
        return std::string(LinkDisplayName(kind == LinkSerial ? LinkTcp : LinkSerial)) + " only";
    return "marked for no link";
}

std::vector<LeftOutRow> LeftOutRows(const PackageData& package, LinkKind kind)
{
    std::vector<LeftOutRow> rows;
    for (const TargetEntry& entry : package.targets) {
        // Entries with target ID 0 are passed over. The selection is not consulted, so targets the
        // operator did not select are listed too.
        if (entry.targetId == 0) continue;
        const std::string why = RowLinkRefusal(entry, kind);
        if (why.empty()) continue;
        char label[48];
        std::snprintf(label, sizeof label, "%02d:%s", entry.targetId, entry.name.c_str());
        rows.push_back({entry.targetId, std::string(label) + ": not written over " + LinkDisplayName(kind) + ": " + why});
    }
    return rows;
}

// Fills hops with the switches that lead from one target to another along the route of the
// destination's row. With route "010203", going from 2 to 3 gives the single hop 2 to 3, while
// coming from 5 gives 1 to 2 and 2 to 3. False means no usable way; this includes a destination
// where the link already stands and a route of one pair.
bool RouteHops(const PackageData& package, uint8_t from, uint8_t to, std::vector<RouteHop>& hops)
{
    hops.clear();
    const uint8_t row = package.RowOf(to);
    if (row == NoRow) return false;

    const std::string& route = package.targets[row].route;
    const size_t pairCount = route.size() / 2;
    if (pairCount == 0) return false;
    std::vector<uint8_t> pairs(pairCount);
    for (size_t k = 0; k < pairCount; ++k) pairs[k] = RoutePair(route, 2 * k);
    // A route must end at the target it belongs to, otherwise its last hop would leave the link at
    // another target.
    if (pairs[pairCount - 1] != to) return false;

    // Start after the last place where the link already is; a target that is
    // not on the route means the walk begins at target 01.
    size_t start = 0;
    // The last match wins, which skips detours: on route 01 02 01 03 from target 1 the walk starts
    // at the third pair and makes only the hop 1 to 3.
    for (size_t k = 0; k < pairCount; ++k)
        if (pairs[k] == from) start = k;
    // Zero stands both for no match and for a match on the first pair; either way the walk begins
    // at 01.
    if (start == 0) from = 1;

    for (size_t k = start; k + 1 < pairCount; ++k) {
        // Pairs ahead of the starting target are skipped. After a hop, from equals the next pair,
        // so the hops form an unbroken chain.
        if (pairs[k] != from) continue;
        hops.push_back(RouteHop{pairs[k], pairs[k + 1]});
        from = pairs[k + 1];
    }
    return !hops.empty();
}

uint8_t TargetBaudIndex(const ControllerState& state, uint8_t targetId)
{
    uint8_t baud = uint8_t(state.baudIndex);
    const uint8_t row = state.package.RowOf(targetId);
    // The chosen speed is capped by the row's limit: index 5 with a limit of 3 gives 3. A target
    // without a row is not capped.
    if (row != NoRow && baud > state.package.targets[row].maxBaudIndex) baud = state.package.targets[row].maxBaudIndex;
    return baud;
}

PostWriteCheckChoice ChoosePostWriteCheck(uint8_t checkKind, int checkMode)
{
    // The kinds' table decides; the choice only names the compared bits too.
    const bool fullWord = CheckKindRuleOf(checkKind).compareMask == CompareAll32;
    switch (PostWriteStepOf(checkKind, checkMode == CheckModeVerify)) {
    case PostWriteReadBack: return CheckChoiceReadBack;
    case PostWriteTargetValue: return fullWord ? CheckChoiceSum32 : CheckChoiceSum16;
    case PostWriteOkMark: return CheckChoiceOkMark;
    case PostWriteNone: return CheckChoiceNone;
    // A step without a case of its own is refused and not taken as "no check".
    default: return CheckChoiceRefused;
    }
}

const char* PostWriteCheckText(PostWriteCheckChoice choice)
{
    switch (choice) {
    case CheckChoiceReadBack: return "read back and compared with the image";
    case CheckChoiceSum16: return "target's check value, low 16 bits";
    case CheckChoiceSum32: return "target's check value, 32 bits";
    case CheckChoiceOkMark: return "target's OK mark";
    case CheckChoiceNone: return "none";
    default: return "refused";
    }
}

std::string NetworkImageFileName(const TargetEntry& entry)
{
    // The name is cut before its trailing spaces are removed, because the cut can expose one:
    // "ABCDEFG HI" becomes "ABCDEFG " and then "ABCDEFG".
    std::string name = entry.name.substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    char text[32];
    // The version is padded to at least four hexadecimal digits: a bootloader named NET with
    // version number 0x12 gives "BL_NET_0012.bcd".
    std::snprintf(text, sizeof text, entry.imageKind == ImageKindBootloader ? "BL_%s_%04X.bcd" : "%s_%04X.bcd",
                  name.c_str(), unsigned(entry.versionNumber));
    return text;
}
