#include "package/update_information.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/byte_stream.h"
#include "package/header_fields.h"
#include "platform/file_system.h"
#include "platform/regular_file.h"
#include "platform/shift_jis_text.h"

std::string StationFolderFor(const std::string& programFolder, int stationNumber)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", stationNumber);
    return programFolder + number;
}

std::string InfoFilePathFor(const std::string& stationFolder, int stationNumber)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.txt", InfoFileBaseName, stationNumber);
    return JoinPath(stationFolder, name);
}

int ParseIpAddress(const std::string& text, std::array<uint8_t, 4>& octets)
{
    std::array<uint8_t, 4> parsed{};
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return 0;
            ++pos;
        }
        int value = 0;
        int digits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 4) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return 0;
        parsed[part] = static_cast<uint8_t>(value);
    }
    if (pos != text.size()) return 0;
    octets = parsed;
    return 1;
}

namespace {

// The most a line may hold before its line feed: MaxInfoLine bytes and a CR.
constexpr std::string::size_type MaxInfoLineWithCr = MaxInfoLine + 1;

// Reads one line (up to '\n' or the end of the file) into line. 1 with a
// line, 0 at the end of the file, -1 for a line longer than MaxInfoLine;
// reading stops there, so a line without end costs no more than the limit.
int ReadInfoLine(std::FILE* file, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() == MaxInfoLineWithCr) return -1;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return 0;
    std::string::size_type content = line.size();
    if (content > 0 && line[content - 1] == '\r') --content;
    return content > static_cast<std::string::size_type>(MaxInfoLine) ? -1 : 1;
}

}  // namespace

int ReadUpdateInformationFile(const std::string& path, UpdateInformation& info, std::string* problem)
{
    // A FIFO or a device planted under the name would hold the station for
    // ever: only a regular file is read.
    std::string bytes;
    std::string reason;
    switch (ReadSmallRegularFile(path, MaxInfoFileSize, bytes, reason)) {
    case SmallFileRead::Read: break;
    case SmallFileRead::Unreadable:
        if (problem) *problem = reason;
        return 0;
    case SmallFileRead::TooLarge:
        if (problem) *problem = "it is larger than " + std::to_string(MaxInfoFileSize) + " bytes";
        return 0;
    }
    return ReadUpdateInformationBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, problem);
}

int ReadUpdateInformationBytes(const uint8_t* bytes, std::size_t size, UpdateInformation& info, std::string* problem)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    // A line controller writes the file in UTF-8 (perhaps with a byte-order
    // mark) or in its system's code page, which on a Japanese Windows is Shift_JIS.
    constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";
    const bool utf8 = IsUtf8(text);
    std::size_t start = utf8 && text.compare(0, 3, ByteOrderMark) == 0 ? 3 : 0;
    std::FILE* file = OpenByteStream(bytes + start, size - start);
    if (!file) {
        if (problem) *problem = std::strerror(errno);
        return 0;
    }
    const int result = ReadUpdateInformationStream(file, info, problem, !utf8);
    std::fclose(file);
    return result;
}

namespace {

// "line 3 "Drivex;/tmp"" for a problem text.
std::string LineNamed(int number, const std::string& line)
{
    std::string shown = line;
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    return "line " + std::to_string(number) + " \"" + shown + "\"";
}

}  // namespace

int ReadUpdateInformationStream(std::FILE* file, UpdateInformation& info, std::string* problem, bool shiftJis)
{
    // Limits and separators apply to the file's bytes; values and quoted
    // lines are turned into UTF-8 (ASCII stays as it is).
    const auto decoded = [shiftJis](const std::string& bytes) { return shiftJis ? ShiftJisToUtf8(bytes) : bytes; };
    UpdateInformation read = info;
    int recognised = 0;
    int ok = 1;
    std::string line;
    int got;
    int number = 0;
    std::string why;     // the first line at fault, if any
    std::string ipLine;  // the line the address came from
    std::string seen;    // the keys met so far, one letter each
    while ((got = ReadInfoLine(file, line)) != 0) {
        ++number;
        if (got < 0) {  // a longer line would be cut into pieces that read as lines of their own
            why = "line " + std::to_string(number) + " is longer than " + std::to_string(MaxInfoLine) + " bytes";
            ok = 0;
            break;
        }
        std::string::size_type semicolon = line.find(';');
        if (semicolon == std::string::npos || semicolon == 0) {
            if (why.empty() && !TrimTrailingWhiteSpace(line).empty())
                why = LineNamed(number, decoded(line)) + " is not one of IPAddress;, Skip; and Drive;";
            continue;
        }
        std::string key = line.substr(0, semicolon);
        // Trailing blanks, tabs, CR, LF, VT and FF go, whatever the locale; leading blanks stay.
        std::string value = decoded(TrimTrailingWhiteSpace(line.substr(semicolon + 1)));
        const char letter = key == "IPAddress" ? 'I' : key == "Skip" ? 'S' : key == "Drive" ? 'D' : '\0';
        if (letter == '\0') {
            if (why.empty()) why = LineNamed(number, decoded(line)) + " is not one of IPAddress;, Skip; and Drive;";
            continue;
        }
        if (seen.find(letter) != std::string::npos && why.empty())
            why = LineNamed(number, decoded(line)) + " repeats " + key;
        seen += letter;
        if (letter == 'I') {
            read.ipAddress = value;
            ipLine = LineNamed(number, decoded(line));
        } else if (letter == 'S') {
            read.skip = value == "ON" ? 1 : 0;
        } else {
            read.packageFolder = value;
        }
        ++recognised;
    }
    if (std::ferror(file)) {
        why = std::string("it cannot be read: ") + std::strerror(errno);
        ok = 0;
    }
    auto fail = [&](const std::string& text) {
        if (problem) *problem = text;
        return 0;
    };
    if (!ok) return fail(why);
    if (recognised != RequiredInfoLines) {
        const std::string count = "it holds " + std::to_string(recognised) +
                                  " lines of IPAddress;, Skip; and Drive;, not exactly one of each";
        return fail(why.empty() ? count : count + ": " + why);
    }
    // An address made of the leading digits of a garbled value could name
    // another product on the line: only a clean dotted quad is taken.
    std::array<uint8_t, 4> octets{};
    if (!ParseIpAddress(read.ipAddress, octets))
        return fail(ipLine + ": the address is not four numbers 0 to 255 separated by points");
    info = read;
    return 1;
}

namespace {

bool HasBinExtension(const char* name)
{
    std::size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* extension = name + length - 4;
    return extension[0] == '.' && std::tolower((unsigned char)extension[1]) == 'b' &&
           std::tolower((unsigned char)extension[2]) == 'i' && std::tolower((unsigned char)extension[3]) == 'n';
}

}  // namespace

int FindPackageFile(const std::string& packageFolder, std::string& packagePath, std::string* problem)
{
    // No drives here: an empty folder is the root.
    std::string folder = packageFolder;
    if (!EndsWithSeparator(folder)) folder += SeparatorFor(folder);

    std::vector<std::string> entries;
    if (const int error = ListFolder(folder, entries); error != 0) {
        if (problem) *problem = "the package folder " + folder + " (Drive) cannot be read: " + std::strerror(error);
        return 0;
    }
    std::vector<std::string> names;
    for (const std::string& name : entries)
        if (HasBinExtension(name.c_str()) && IsRegularFile(folder + name)) names.push_back(name);
    if (names.empty()) {
        if (problem) *problem = "the package folder " + folder + " (Drive) holds no .bin file";
        return 0;
    }
    // The directory's own order differs between file systems; name order does not.
    packagePath = folder + *std::max_element(names.begin(), names.end());
    return 1;
}
