/*
 * Reads the text header at the front of an update package, checks it and fills PackageData from
 * it. The lines come in a fixed order: title, tool, product, one table line per image, then option
 * lines up to the end line. Fields are cut from fixed columns, so the exact length of such a line
 * is checked before anything is taken from it. The scan stops at the first broken rule and records
 * its line number and reason; a thin wrapper turns that fault into run events for the loader.
 */
#include "package/package_header_reader.h"

#include <cstring>

#include "package/header_fields.h"
#include "package/package_loader.h"

namespace {

// LineCut means some bytes but no LF before the end of the file, LineEndOfFile no byte at all. A
// blank line still holds its LF and counts as LineRead.
enum LineResult { LineRead, LineEndOfFile, LineTooLong, LineCut };

// One header line up to and including its LF (a CR before it counts as a byte
// of the line). A line that needs more than MaxHeaderLine bytes is refused
// rather than split, so its tail can never be taken for the next line.
LineResult ReadHeaderLine(std::FILE* file, char (&line)[MaxHeaderLine + 1], std::size_t* length)
{
    std::size_t n = 0;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) break;
        // Tested before the store: 255 bytes including the LF still fit and leave the last element
        // for the terminator, a 256th ends the read. length is not written on this path, so
        // callers must look at the result first.
        if (n == std::size_t(MaxHeaderLine)) return LineTooLong;
        line[n++] = char(c);
        if (c == '\n') break;
    }
    line[n] = '\0';
    *length = n;
    if (n == 0) return LineEndOfFile;
    // The file ended inside the line.
    return line[n - 1] == '\n' ? LineRead : LineCut;
}

int Fail(HeaderFault& fault, int code, int lineNumber, std::string detail)
{
    fault.code = code;
    fault.lineNumber = lineNumber;
    fault.detail = std::move(detail);
    return 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The reason a line could not be read, for the fault detail.
std::string LineProblem(LineResult result, std::size_t length, const char* what, int expected)
{
    if (result == LineEndOfFile) return std::string("the file ends before the ") + what;
    if (result == LineCut)
        return std::string("the file ends inside the ") + what + ", after " + std::to_string(length) + " bytes";
    if (result == LineTooLong)
        return std::string("the ") + what + " is longer than " + std::to_string(MaxHeaderLine) + " bytes";
    // Reached for a line that was read whole but has the wrong length, the one case that uses
    // expected; the title and tool lines have no fixed length and pass 0.
    return std::string("the ") + what + " is " + std::to_string(length) + " bytes long, it must be " +
           std::to_string(expected);
}

int CheckText(HeaderFault& fault, int lineNumber, const char* field, const std::string& value, const char* required)
{
    if (value == required) return 1;
    return Fail(fault, HeaderUpdateInfo, lineNumber,
                std::string(field) + " is " + Quoted(value) + ", it must be " + Quoted(required));
}

// The fields sit side by side in columns 0 to 79; the rest of the 96-byte line is not read.
// Nothing is judged here, the caller compares the values afterwards.
void ReadProductLine(const char* line, std::size_t length, PackageHeader& header)
{
    header.formatCode = ReadTextField(line, length, 0, 8);
    header.productClass = ReadTextField(line, length, 8, 8);
    header.modelCode = ReadTextField(line, length, 16, 8);
    header.modelName = ReadTextField(line, length, 24, 8);
    header.packageRevision = ReadTextField(line, length, 32, 8);
    header.packageKey = ReadHexField(line, length, 40, 8);
    header.imageCount = uint8_t(ReadHexField(line, length, 48, 8));
    header.infoSlotCount = uint8_t(ReadHexField(line, length, 56, 8));
    header.connectBaudIndex = uint8_t(ReadHexField(line, length, 64, 8));
    header.linkFlags = ReadHexField(line, length, 72, 8);
}

// Packs the first two and the last two characters, read as hex, into the high and low byte:
// "01.23" gives 0x0123. What stands between them is ignored.
uint16_t VersionNumberOf(const std::string& versionText)
{
    std::size_t size = versionText.size();
    std::string high = versionText.substr(0, 2);
    // For a text under two characters size - 2 would wrap round and substr would throw, so such a
    // text serves as both halves.
    std::string low = size >= 2 ? versionText.substr(size - 2) : versionText;
    return uint16_t(((ReadHexText(high) & 0xFFu) << 8) + (ReadHexText(low) & 0xFFu));
}

// The target ID in the first columns is left to the caller, which must check it before it picks a
// row. Columns 88 to 95 and those from 132 on are not read.
void ReadTableLine(const char* line, std::size_t length, TargetEntry& row)
{
    row.name = ReadTextField(line, length, 8, 8);
    row.versionText = ReadTextField(line, length, 16, 8);
    row.versionNumber = VersionNumberOf(row.versionText);
    row.checkValue = ReadHexField(line, length, 24, 8);
    row.startAddress = ReadHexField(line, length, 32, 8);
    row.endAddress = ReadHexField(line, length, 40, 8);
    row.checkEndAddress = ReadHexField(line, length, 48, 8);
    row.areaSize = ReadHexField(line, length, 56, 8);
    row.maxBaudIndex = uint8_t(ReadHexField(line, length, 64, 8));
    row.checkKind = uint8_t(ReadHexField(line, length, 72, 8));
    row.linkInfo = ReadHexField(line, length, 80, 8);
    // A linkInfo of 0x00030007 gives linkMask 0x07, all three link bits, and imageKind 3,
    // ImageKindImage.
    row.linkMask = uint8_t(row.linkInfo & 0xFFu);
    row.imageKind = uint8_t((row.linkInfo >> 16) & 0xFFu);
    row.route = ReadTextField(line, length, 96, 16);
    row.versionLabel = ReadTextField(line, length, 112, 20);
}

// 1 when the line is the end line.
int ReadOptionLine(const char* line, std::size_t length, PackageHeader& header)
{
    // Padding and line end have to go before the exact comparisons below.
    std::string text = TrimTrailingWhiteSpace(std::string(line, length));
    // A value other than "ON" switches the option off, and when an option is repeated the last
    // line counts. A text shorter than the prefix just does not match.
    auto option = [&text](const char* prefix, int* flag) {
        if (text.compare(0, 3, prefix) != 0) return false;
        *flag = text.substr(3) == "ON" ? 1 : 0;
        return true;
    };
    if (option("MW:", &header.multiSelectOption)) return 0;
    if (option("BP:", &header.backupOption)) return 0;
    if (option("PV:", &header.skipOption)) return 0;
    // A line that is neither an option nor the end line is skipped without a fault.
    return text == HeaderEndText ? 1 : 0;
}

}  // namespace

const char* HeaderErrorMessage(int code)
{
    switch (code) {
    case HeaderUpdateInfo: return "Reading error of update information!";
    case HeaderFormat: return "Format error of update file!";
    case HeaderFirmwareInfo: return "Reading error of firmware information!";
    case HeaderTargetId: return "Target ID error!";
    case HeaderImageCount: return "The number error of firmware composition!";
    case HeaderOtherInfo: return "Reading error of other information!";
    default: return "";
    }
}

// data must come in reset: a failure leaves what was filled so far, and rows beyond imageCount are
// not touched.
int ScanPackageHeader(std::FILE* file, PackageData& data, HeaderFault& fault)
{
    fault = HeaderFault{};
    PackageHeader& header = data.header;
    char line[MaxHeaderLine + 1];
    std::size_t length = 0;
    int lineNumber = 1;

    LineResult result = ReadHeaderLine(file, line, &length);
    if (result != LineRead)
        return Fail(fault, HeaderUpdateInfo, lineNumber, LineProblem(result, length, "title line", 0));
    header.titleLine = TrimTrailingWhiteSpace(std::string(line, length));

    ++lineNumber;
    result = ReadHeaderLine(file, line, &length);
    if (result == LineEndOfFile)
        return Fail(fault, HeaderUpdateInfo, lineNumber, LineProblem(result, length, "tool line", 0));
    // A line too long to read is there, but it cannot be "PKMAKE9 B007".
    if (result == LineTooLong)
        return Fail(fault, HeaderFormat, lineNumber,
                    LineProblem(result, length, "tool line", 0) + ", it must be " + Quoted(ToolLineText));
    // A cut line is let through to the comparison: if its text is right, the fault shows up as an
    // end of file at the product line.
    header.toolLine = TrimTrailingWhiteSpace(std::string(line, length));
    if (header.toolLine != ToolLineText)
        return Fail(fault, HeaderFormat, lineNumber,
                    "tool line is " + Quoted(header.toolLine) + ", it must be " + Quoted(ToolLineText));

    ++lineNumber;
    result = ReadHeaderLine(file, line, &length);
    // The result is tested first because length is stale after LineTooLong. The 96 bytes include
    // the line end.
    if (result != LineRead || length != std::size_t(ProductLineLength))
        return Fail(fault, HeaderUpdateInfo, lineNumber,
                    LineProblem(result, length, "product line", ProductLineLength));
    ReadProductLine(line, length, header);
    if (!CheckText(fault, lineNumber, "format code", header.formatCode, RequiredFormatCode)) return 0;
    if (!CheckText(fault, lineNumber, "product class", header.productClass, RequiredProductClass)) return 0;
    if (!CheckText(fault, lineNumber, "model code", header.modelCode, RequiredModelCode)) return 0;
    if (!CheckText(fault, lineNumber, "model name", header.modelName, RequiredModelName)) return 0;
    if (!CheckText(fault, lineNumber, "package revision", header.packageRevision, RequiredPackageRevision)) return 0;
    if (header.packageKey != PackageKey) {
        char text[96];
        std::snprintf(text, sizeof text, "package key is %08X, this program takes %08X", unsigned(header.packageKey),
                      unsigned(PackageKey));
        return Fail(fault, HeaderUpdateInfo, lineNumber, text);
    }
    // Keeps the row index of the loop below within the 20 elements of targets.
    if (header.imageCount == 0 || header.imageCount > MaxTargets)
        return Fail(fault, HeaderImageCount, lineNumber,
                    "image count is " + std::to_string(header.imageCount) + ", it must be 1 to 20");

    for (int n = 0; n < header.imageCount; ++n) {
        ++lineNumber;
        result = ReadHeaderLine(file, line, &length);
        if (result != LineRead || length != std::size_t(TableLineLength))
            return Fail(
                fault, HeaderFirmwareInfo, lineNumber,
                LineProblem(result, length, ("table line of row " + std::to_string(n)).c_str(), TableLineLength));
        uint8_t targetId = uint8_t(ReadHexField(line, length, 0, 2));
        // Must come before the ID is used as an index: rowOfTarget has entries for 0 to 20.
        if (targetId == 0 || targetId > MaxTargets)
            return Fail(
                fault, HeaderTargetId, lineNumber,
                "target ID of row " + std::to_string(n) + " is " + std::to_string(targetId) + ", it must be 1 to 20");
        TargetEntry& row = data.targets[n];
        row.targetId = targetId;
        // Rows follow the order of the file: ID 5 on the first table line gives rowOfTarget[5] =
        // 0. If an ID comes twice, both rows are kept and the map points to the later one.
        data.rowOfTarget[targetId] = uint8_t(n);
        ReadTableLine(line, length, row);
    }

    // Ends at the end line or at a failed read, so a file without an end line cannot keep the loop
    // running.
    for (;;) {
        ++lineNumber;
        result = ReadHeaderLine(file, line, &length);
        if (result != LineRead || length != std::size_t(OptionLineLength)) {
            std::string problem = result == LineEndOfFile
                                      ? std::string("the file ends before \"") + HeaderEndText + "\""
                                      : LineProblem(result, length, "option line", OptionLineLength);
            return Fail(fault, HeaderOtherInfo, lineNumber, problem);
        }
        if (ReadOptionLine(line, length, header)) break;
    }
    return 1;
}

int ReadPackageHeader(std::FILE* file, PackageData& data, ILoaderOwner& owner)
{
    HeaderFault fault;
    if (ScanPackageHeader(file, data, fault)) return 1;
    // The box says what kind of fault; the line before it says where and why.
    owner.OnRunEvent(StatusEvent(0, RunActivity::Note,
                                 "Package header line " + std::to_string(fault.lineNumber) + ": " + fault.detail));
    owner.OnRunEvent(AlertEvent(HeaderErrorMessage(fault.code), true));
    return 0;
}
