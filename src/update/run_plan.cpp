/*
 * Works out what an update run would do and how long it would take, without opening a link.
 * PlanUpdate goes through the run in order: opening exchange, frame targets, network module,
 * closing reboots. On the way it adds fixed waits to one tally and serial bytes to another, kept
 * per baud rate, and LineSeconds turns the bytes into time. A refusal returns before any row is
 * planned, while a target without a route ends the plan at its row.
 */
#include "update/run_plan.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "link/serial_link.h"
#include "protocol/answer_timeouts.h"
#include "protocol/target_protocol.h"
#include "platform/utf8_path.h"
#include "report/error_codes.h"
#include "report/result_texts.h"

namespace {

// 8N1: ten bit times a byte.
double LineSeconds(uint64_t bytes, int baudIndex)
{
    // An index outside the table adds no time instead of reading past BaudRates. At 9600 bps, 960
    // bytes take 1 second.
    if (baudIndex < 0 || baudIndex >= int(SerialBaudCount)) return 0;
    return double(bytes) * 10.0 / double(BaudRates[baudIndex]);
}

constexpr double OpenSeconds = SerialOpenSettleMillis / 1000.0;
// These two are lengths in bytes, added to the line tallies.
constexpr uint32_t Ack = 4;
constexpr uint32_t RebootAnswer = 8;  // "RBSTART\r"

// With 4 slots, for example, this gives 6 * (4 + 2) = 36 bytes.
uint32_t InfoAnswer(uint8_t slots) { return 6u * (uint32_t(slots) + 2u); }

// The program frames of a write as the block transfer cuts them: full blocks,
// and an empty last block when the image ends on a block boundary before the
// range does.
uint32_t ProgramFrames(uint32_t length, uint32_t rangeBytes, uint32_t block)
{
    const uint32_t sent = length < rangeBytes ? length : rangeBytes;
    uint32_t frames = (sent + block - 1) / block;
    // With blocks of 256 and a range of 1024, 500 bytes take 2 frames, but 512 take 3, the last
    // one empty. 1024 bytes fill the range and take 4. An empty image still costs one frame.
    if (sent == 0 || (sent < rangeBytes && sent % block == 0)) ++frames;
    return frames;
}

// A file whose size cannot be read counts as 0 bytes; the error_code overload keeps that from
// throwing, so the plan is still made.
uint32_t ImageBytes(const TargetEntry& entry)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(PathOfUtf8(entry.imagePath), error);
    return error ? 0 : uint32_t(size);
}

}  // namespace

RunPlan PlanUpdate(const ControllerState& state)
{
    RunPlan plan;
    plan.serial = state.linkType == LinkRS232C;
    plan.linkByte = plan.serial ? 0 : 1;
    plan.askVersions = state.skipSameVersion;
    plan.connectBaudIndex = state.package.header.connectBaudIndex;
    // The link fields above are filled in before this test, so with an unknown link type they read
    // as Ethernet. The refusal text is what tells the two apart.
    if (state.linkType != LinkRS232C && state.linkType != LinkEthernet) {
        plan.refusal = "no link: the package allows neither RS-232C nor ETHERNET";
        return plan;
    }
    int selected = 0;
    for (bool s : state.targetSelected) selected += s ? 1 : 0;
    if (selected == 0) {
        plan.refusal = ResultText(ResultNoTarget, "", "");
        return plan;
    }

    const bool serial = plan.serial;
    plan.leftOut = LeftOutRows(state.package, serial ? LinkSerial : LinkTcp);
    const int text = 0;  // the text channel: 9600 bps
    const int connect = plan.connectBaudIndex;
    const uint8_t slots = state.package.header.infoSlotCount;
    double pauses = 0;
    uint64_t bytesAt[SerialBaudCount] = {};
    // Over Ethernet nothing is added, so line time stays 0 there and the estimate consists of
    // pauses alone.
    auto line = [&](uint64_t bytes, int baud) {
        if (serial && baud >= 0 && baud < int(SerialBaudCount)) bytesAt[baud] += bytes;
    };

    // Before the targets: the text channel, target 01 and its speed.
    if (serial) pauses += OpenSeconds;
    if (plan.askVersions) {
        pauses += PauseAfterVersionAnswer;
        line(4, text);
    }
    pauses += PauseAfterRebootUpdate;
    line(9 + RebootAnswer, text);
    int current = connect;
    line(4 + 4, connect);  // 'C'
    if (serial) {
        pauses += OpenSeconds + BaudSettleSeconds + PauseBeforeReopen + OpenSeconds;
        line(6 + Ack, connect);  // 'U'
        // The 'U' exchange itself is counted at the connect speed; only what follows runs at
        // target 01's speed.
        current = TargetBaudIndex(state, 1);
    }
    line(12 + InfoAnswer(slots), current);  // 'I': the model code

    uint8_t previous = 0;
    const uint8_t linkBit = serial ? LinkMaskRs232c : LinkMaskEthernet;
    for (int i = 0; i < MaxTargets && !plan.stopsEarly; ++i) {
        if (!RowTakenOnLink(state, i, linkBit)) continue;
        const TargetEntry& entry = state.package.targets[size_t(i)];
        PlanRow row;
        row.row = i;
        row.targetId = entry.targetId;
        row.name = entry.name;
        row.version = entry.versionText;
        // Only noted: the row is still counted as written in full, since the plan cannot know what
        // the product will answer.
        row.sameVersionAsked = state.skipSameVersion;
        row.route = entry.route;
        row.check = ChoosePostWriteCheck(entry.checkKind, state.checkMode);
        row.backup = entry.targetId == 1 && state.backupParameters;
        uint64_t before[SerialBaudCount];
        // The tallies run on through the whole plan, so a row's share is the difference from this
        // snapshot. The opening and closing exchanges belong to no row and appear only in the
        // plan's totals.
        std::copy(std::begin(bytesAt), std::end(bytesAt), before);
        const double pausesBefore = pauses;

        if (entry.targetId != 1) {
            row.routeOk = RouteHops(state.package, previous, entry.targetId, row.hops);
            // On a serial link each hop falls back to the connect speed, is greeted with 'C' and
            // raised again with 'U', hence two reopenings a hop. Ethernet has no speed to change.
            for (const RouteHop& hop : row.hops) {
                line(6 + Ack, current);  // 'X'
                if (serial) {
                    pauses += PauseBeforeReopen + OpenSeconds + BaudSettleSeconds + PauseBeforeReopen + OpenSeconds;
                    line(4 + 4 + 6 + Ack, connect);  // 'C', 'U'
                    current = TargetBaudIndex(state, hop.to);
                } else {
                    pauses += PauseAfterSwitch;
                    line(4 + 4, current);
                }
            }
        }
        previous = entry.targetId;
        if (!row.routeOk) {
            // The unreachable row is kept to show where the run would end; its frames, later rows,
            // the module and the closing reboots are not counted.
            plan.stopsEarly = true;
            plan.rows.push_back(row);
            break;
        }
        row.baudIndex = serial ? current : -1;

        const uint32_t block = IsSmallBlockTarget(entry.targetId) ? SmallBlockData : MaxBlockData;
        // Both ends belong to the range, so 0x1000 to 0x1FFF is 4096 bytes. A reversed range
        // becomes 0 instead of wrapping to a huge length.
        const uint32_t range = entry.endAddress >= entry.startAddress ? entry.endAddress - entry.startAddress + 1 : 0;
        row.imageBytes = std::min(ImageBytes(entry), range);
        row.frames = ProgramFrames(row.imageBytes, range, block);
        line(15 + Ack, current);  // 'L'
        // Each frame costs 11 bytes beside its data, plus an acknowledgement: 1000 bytes in 4
        // frames make 1000 + 44 + 16 = 1060.
        line(uint64_t(row.imageBytes) + 11u * row.frames + Ack * row.frames, current);
        pauses += PauseAfterWrite;
        switch (row.check) {
        case CheckChoiceReadBack: {
            // The whole range is read back, however short the image, so a small image in a large
            // range costs far more to check than to write.
            const uint32_t frames = (range + block - 1) / block;
            line(13 + Ack + uint64_t(range) + (11u + Ack) * frames, current);
            break;
        }
        case CheckChoiceSum16:
        case CheckChoiceSum32:
        // Only the request and its answer are counted, not the time the target spends computing.
        case CheckChoiceOkMark: line(12 + InfoAnswer(slots), current); break;
        default: break;
        }
        row.pauseSeconds = pauses - pausesBefore;
        for (size_t b = 0; b < SerialBaudCount; ++b) row.lineSeconds += LineSeconds(bytesAt[b] - before[b], int(b));
        plan.rows.push_back(row);
    }

    // The network module after the frame targets, over Ethernet only.
    bool moduleRows = false;
    for (int i = 0; i < MaxTargets && !serial && !plan.stopsEarly; ++i) {
        if (!RowTakenOnLink(state, i, LinkMaskBootloader)) continue;
        const TargetEntry& entry = state.package.targets[size_t(i)];
        PlanRow row;
        row.row = i;
        row.targetId = entry.targetId;
        row.name = entry.name;
        row.version = entry.versionText;
        row.networkModule = true;
        row.sameVersionAsked = state.skipSameVersion;
        row.check = CheckChoiceNone;
        row.moduleFile = NetworkImageFileName(entry);
        row.imageBytes = ImageBytes(entry);
        // TFTP ends a transfer with a block shorter than 512 bytes, so 1000 bytes take 2 blocks
        // and 1024 take 3, the last one empty.
        row.frames = row.imageBytes / 512 + 1;
        plan.rows.push_back(row);
        moduleRows = true;
    }
    // The module starts in its application and is left in its bootloader:
    // the first reboot and the last each wait out the other mode's prompt.
    if (moduleRows) pauses += PromptTimeout + PromptTimeout + PauseAfterModuleReboot;

    if (!plan.stopsEarly) {
        // The closing reboots: 01 switches to 02, "RBNORM", then "RBINIT" on the text channel.
        pauses += PauseBeforeCloseSwitch + PauseBeforeCloseSwitch + PauseAfterCloseReboot;
        line(6 + Ack + 7 + RebootAnswer, current);
        if (serial) pauses += OpenSeconds;
        pauses += PauseAfterCloseReboot;
        line(7 + RebootAnswer, text);
    }

    plan.pauseSeconds = pauses;
    for (size_t b = 0; b < SerialBaudCount; ++b) plan.lineSeconds += LineSeconds(bytesAt[b], int(b));
    return plan;
}
