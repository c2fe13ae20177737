/*
 * Turns a header and its rows into the fixed-width text at the front of a package, and copies
 * image files behind it. PackageHeaderText joins the lines in file order; ProductLine, TableLine
 * and OptionLine each build one from fields filled by PadField and Hex, and EndLine brings it to
 * its fixed length. Readers find fields by column, so their order and widths are the format
 * itself.
 */
#include "package_writer.h"
#include "platform/file_system.h"

namespace {

std::string Hex(uint32_t value, int digits)
{
    // digits is a minimum: 1A with 8 digits gives "0000001A", but 100 with 2 digits stays "100"
    // and shifts the columns after it.
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
    return text;
}

// Blanks up to the line's fixed length, then the line end.
std::string EndLine(std::string line, std::size_t length, const std::string& lineEnd)
{
    // The length includes the line end, so "\r\n" gets one blank fewer than "\n". The line end
    // must not be longer than length, or the subtraction wraps.
    return PadField(line, length - lineEnd.size()) + lineEnd;
}

}  // namespace

std::string PadField(const std::string& text, std::size_t width)
{
    // Text that is too long passes through uncut; the test also keeps width - size from wrapping
    // below zero.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string ProductLine(const PackageHeader& header, uint32_t imageCountField, const std::string& lineEnd)
{
    // Five texts and five hexadecimal numbers of 8 columns each make 80 columns before the fill.
    // The count comes from the parameter and not from header.imageCount, so it may differ from the
    // number of rows.
    std::string line = PadField(header.formatCode, 8) + PadField(header.productClass, 8) +
                       PadField(header.modelCode, 8) + PadField(header.modelName, 8) +
                       PadField(header.packageRevision, 8) + Hex(header.packageKey, 8) + Hex(imageCountField, 8) +
                       Hex(header.infoSlotCount, 8) + Hex(header.connectBaudIndex, 8) + Hex(header.linkFlags, 8);
    return EndLine(line, ProductLineLength, lineEnd);
}

std::string TableLine(const TargetEntry& row, const std::string& lineEnd)
{
    // Two values share one field, the link mask in the low half and the image kind from bit 16 up:
    // mask 3 and kind 2 give 00020003.
    uint32_t linkInfo = uint32_t(row.linkMask) | (uint32_t(row.imageKind) << 16);
    // The id takes 2 columns and 6 blanks, so the name starts at column 8. With the 8 blanks
    // before the route, the fields fill 132 columns.
    std::string line = Hex(row.targetId, 2) + std::string(6, ' ') + PadField(row.name, 8) +
                       PadField(row.versionText, 8) + Hex(row.checkValue, 8) + Hex(row.startAddress, 8) +
                       Hex(row.endAddress, 8) + Hex(row.checkEndAddress, 8) + Hex(row.areaSize, 8) +
                       Hex(row.maxBaudIndex, 8) + Hex(row.checkKind, 8) + Hex(linkInfo, 8) + std::string(8, ' ') +
                       PadField(row.route, 16) + PadField(row.versionLabel, 20);
    return EndLine(line, TableLineLength, lineEnd);
}

std::string OptionLine(const std::string& text, const std::string& lineEnd)
{
    return EndLine(text, OptionLineLength, lineEnd);
}

std::string PackageHeaderText(const PackLayout& layout)
{
    const PackageHeader& header = layout.header;
    // Unlike the lines that follow, the title and tool lines are not filled to a fixed length.
    std::string text = header.titleLine + layout.lineEnd + header.toolLine + layout.lineEnd +
                       ProductLine(header, layout.imageCountField, layout.lineEnd);
    for (const TargetEntry& row : layout.rows) text += TableLine(row, layout.lineEnd);
    text += OptionLine(header.multiSelectOption ? "MW:ON" : "MW:OFF", layout.lineEnd);
    text += OptionLine(header.backupOption ? "BP:ON" : "BP:OFF", layout.lineEnd);
    text += OptionLine(header.skipOption ? "PV:ON" : "PV:OFF", layout.lineEnd);
    text += OptionLine(HeaderEndText, layout.lineEnd);
    return text;
}

int AppendFile(std::FILE* out, const std::string& path)
{
    std::FILE* in = OpenFile(path, "rb");
    if (!in) return 0;
    unsigned char chunk[16384];
    int ok = 1;
    for (;;) {
        std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got > 0 && std::fwrite(chunk, 1, got, out) != got) ok = 0;
        // A short read means the end or an error, which ferror tells apart below. A file of 20000
        // bytes takes two reads, 16384 and 3616. After a failure, out keeps what was already
        // copied.
        if (got < sizeof chunk || !ok) break;
    }
    if (std::ferror(in)) ok = 0;
    std::fclose(in);
    return ok;
}

PackageHeader ValidPackageHeader(const std::string& title)
{
    // Fields not set here, such as the option flags, keep the defaults of PackageHeader.
    PackageHeader header;
    header.titleLine = title;
    header.toolLine = ToolLineText;
    header.formatCode = RequiredFormatCode;
    header.productClass = RequiredProductClass;
    header.modelCode = RequiredModelCode;
    header.modelName = RequiredModelName;
    header.packageRevision = RequiredPackageRevision;
    header.packageKey = PackageKey;
    header.infoSlotCount = MaxTargets;
    header.linkFlags = 3;
    return header;
}
