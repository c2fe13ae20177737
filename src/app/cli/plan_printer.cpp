/*
 * Turns a finished RunPlan and the ControllerState it came from into a string, as a table for
 * people or one JSON object for tools; neither printer plans, sends or writes anything itself.
 * Both stop after the package fields when plan.refusal is set. Otherwise they describe the link
 * and the settings, walk plan.rows in order, and add the rows left out, the kept block and the
 * time estimate. Both go through the same helpers for target numbers and the same-version phrases,
 * so a change there shows in both outputs.
 */
#include "plan_printer.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "link/serial_link.h"

namespace {

// These phrases fill the table's "same version" column and are also the values of same_version in
// the JSON, so rewording them changes what tools read.
const char* const AskedAtRunTime = "asked at run time";
const char* const NotAsked = "not asked";

// Pads to two digits: 1 gives "01" and 12 gives "12". A uint8_t ends at 255, so three digits and
// the terminator always fit.
std::string Id(uint8_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02u", unsigned(id));
    return text;
}

// An index outside the table, such as a negative one, gives "-" and never reads beyond BaudRates.
std::string Bps(int baudIndex)
{
    return baudIndex >= 0 && baudIndex < int(SerialBaudCount) ? std::to_string(BaudRates[baudIndex]) : "-";
}

// The order of the tests matters: a network module has no hops, and target 1 needs none, so both
// are answered before routeOk is looked at. Hops 01->02 and 02->05 with link byte 3 read "01->02
// link 3, 02->05 link 3"; the link byte is the plan's, the same for each hop.
std::string HopsText(const PlanRow& row, uint8_t linkByte)
{
    if (row.networkModule) return "module port 5001";
    if (row.targetId == 1) return "none (the link starts at 01)";
    if (!row.routeOk) return "cannot be walked: the run stops here";
    std::string text;
    for (const RouteHop& hop : row.hops)
        text += (text.empty() ? "" : ", ") + Id(hop.from) + "->" + Id(hop.to) + " link " + std::to_string(linkByte);
    return text;
}

std::string LinkText(const RunPlan& plan, const ControllerState& state)
{
    if (!plan.serial)
        return "ETHERNET " + HostText(state.ipAddress) + ": text port 23, frame port " + state.portText +
               ", module port 5001, TFTP";
    // A device path wins over the numbered port. The remainder keeps the index inside PortNames:
    // an index equal to SerialPortCount wraps to the first name.
    const std::string port =
        state.comPortDevice.empty() ? PortNames[state.comPortIndex % SerialPortCount] : state.comPortDevice;
    return "RS-232C " + port + ": text at 9600 bps, targets connected at " + Bps(plan.connectBaudIndex) +
           " bps, then at the speed of each (at most " + Bps(state.baudIndex) + " bps)";
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, s < 10 ? "%.2f" : "%.1f", s);
    return text;
}

}  // namespace

std::string PlanText(const RunPlan& plan, const ControllerState& state)
{
    std::string out = "Plan of an update (nothing is sent, no link is opened)\n";
    out += "Package: " + state.packagePath + " (model " + state.package.header.modelCode + ")\n";
    // A refused plan ends here, without link, rows or estimate; PlanJson returns at the same
    // point.
    if (!plan.refusal.empty()) return out + "The update would not start: " + plan.refusal + "\n";
    out += "Link: " + LinkText(plan, state) + "\n";
    out += std::string("Check mode: ") + (state.checkMode == CheckModeVerify ? "Verify" : "Sum") +
           "; same version: " + (state.skipSameVersion ? "passed (\"VI?\" asked first)" : "not passed") +
           "; backup: " + (state.backupParameters ? "yes" : "no") + "\n\n";

    char line[512];
    // The heading and the rows below use the same column widths, so change both formats together.
    // The widths are minimums: a longer cell pushes the rest of its line to the right.
    std::snprintf(line, sizeof line, "%-3s %-6s %-8s %-7s %-17s %-8s %-28s %-7s %-38s %s\n", "row", "target", "name",
                  "version", "same version", "route", "hops ('X' frames)", "bps", "check / file", "backup");
    out += line;
    for (const PlanRow& row : plan.rows) {
        // A network module is sent by TFTP, so this column shows its file, and frames counts
        // packets instead of link frames.
        const std::string check = row.networkModule
                                      ? row.moduleFile + " (TFTP, " + std::to_string(row.frames) + " packets)"
                                      : PostWriteCheckText(row.check);
        // The strings made for this call live until the whole statement ends, so their c_str()
        // pointers are valid while snprintf reads them.
        std::snprintf(line, sizeof line, "%-3d %-6s %-8s %-7s %-17s %-8s %-28s %-7s %-38s %s\n", row.row,
                      Id(row.targetId).c_str(), row.name.c_str(), row.version.c_str(),
                      row.sameVersionAsked ? AskedAtRunTime : NotAsked, row.networkModule ? "-" : row.route.c_str(),
                      HopsText(row, plan.linkByte).c_str(), Bps(row.baudIndex).c_str(), check.c_str(),
                      row.backup ? "yes" : "no");
        out += line;
    }
    for (const LeftOutRow& row : plan.leftOut) out += row.text + "\n";
    out += "\n";
    // A kept block does not shorten the plan: the rows are printed first, then this note. The 10
    // is part of the text and does not follow a change to the exit codes.
    if (!plan.keptBlock.empty()) out += "Now: " + plan.keptBlock + " (update exits 10 until then)\n\n";
    // A run that stops early never reaches the closing commands, so they are listed only in the
    // other case.
    if (plan.stopsEarly) {
        out += "The run stops at the last row: its route cannot be walked, and it ends with \"Update Failed!\".\n";
    } else {
        out += "Closing: 'X' 01->02 link " + std::to_string(plan.linkByte) + ", \"RBNORM\", then \"RBINIT\"\n";
    }
    out += "Estimate: " + Seconds(plan.EstimateSeconds()) + " s = " + Seconds(plan.pauseSeconds) +
           " s of fixed pauses + " + Seconds(plan.lineSeconds) + " s of line time";
    out += plan.serial ? "\n" : " (Ethernet: none counted)\n";
    out +=
        "  (when \"VI?\" and \"RBUPDATE\" are answered and no target is passed; the parameter block's transfer,\n"
        "  whose size is the product's, and the product's own erase, write and reboot times are not counted)\n";
    return out;
}

// Gives one object on one line. nlohmann::json sorts its keys by name, so the order of the
// assignments below does not show in the output.
std::string PlanJson(const RunPlan& plan, const ControllerState& state)
{
    using nlohmann::json;
    json out;
    out["v"] = 1;
    out["command"] = "plan";
    out["package"] = state.packagePath;
    out["model"] = state.package.header.modelCode;
    // With a refusal the object has no "rows", "link" or "estimate"; a reader has to look for
    // "refusal" before using them.
    if (!plan.refusal.empty()) {
        out["refusal"] = plan.refusal;
        return out.dump() + "\n";
    }
    out["link"] = plan.serial ? "rs232c" : "ethernet";
    if (plan.serial) {
        out["port"] =
            state.comPortDevice.empty() ? PortNames[state.comPortIndex % SerialPortCount] : state.comPortDevice;
        out["connect_bps"] = BaudRates[plan.connectBaudIndex % SerialBaudCount];
    } else {
        out["ip"] = HostText(state.ipAddress);
        out["frame_port"] = state.portText;
    }
    out["check_mode"] = state.checkMode == CheckModeVerify ? "verify" : "sum";
    out["skip_same"] = state.skipSameVersion;
    out["backup"] = state.backupParameters;
    json rows = json::array();
    for (const PlanRow& row : plan.rows) {
        json r;
        r["row"] = row.row;
        r["target"] = Id(row.targetId);
        r["name"] = row.name;
        r["version"] = row.version;
        r["same_version"] = row.sameVersionAsked ? AskedAtRunTime : NotAsked;
        r["backup"] = row.backup;
        // The two kinds of row carry different keys. "network_module" is absent, not false, on the
        // other rows, and the count is called "packets" here but "frames" there.
        if (row.networkModule) {
            r["network_module"] = true;
            r["file"] = row.moduleFile;
            r["packets"] = row.frames;
        } else {
            r["route"] = row.route;
            r["route_ok"] = row.routeOk;
            json hops = json::array();
            for (const RouteHop& hop : row.hops)
                hops.push_back({{"from", Id(hop.from)}, {"to", Id(hop.to)}, {"link_byte", plan.linkByte}});
            r["hops"] = hops;
            // Without a speed the key is left out, where the table shows "-".
            if (row.baudIndex >= 0) r["bps"] = BaudRates[row.baudIndex];
            r["check"] = PostWriteCheckText(row.check);
            r["frames"] = row.frames;
        }
        r["image_bytes"] = row.imageBytes;
        rows.push_back(r);
    }
    out["rows"] = rows;
    json notWritten = json::array();
    for (const LeftOutRow& row : plan.leftOut) notWritten.push_back(row.text);
    out["not_written"] = notWritten;
    // A default json() is null, so the key is present even when no block is kept.
    out["kept_block"] = plan.keptBlock.empty() ? json() : json(plan.keptBlock);
    out["stops_early"] = plan.stopsEarly;
    // The seconds go out as plain numbers, not rounded as Seconds() does for the table.
    out["estimate"] = {{"pauses_seconds", plan.pauseSeconds},
                       {"line_seconds", plan.lineSeconds},
                       {"total_seconds", plan.EstimateSeconds()}};
    return out.dump() + "\n";
}
