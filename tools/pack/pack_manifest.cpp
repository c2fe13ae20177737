/*
 * Turns a text manifest into the layout that a package is written from. The work has three stages
 * that must run in order: a ReadPackManifest function parses the lines into a fresh PackManifest,
 * CompleteTargets measures the image files and derives what the manifest left out, and
 * ManifestLayout copies the result. The first two return 1, or 0 with a message in the error
 * string, and stop at the first problem. Between them travel the has... flags, which tell a given
 * value from one to derive, and the line numbers, which let the second stage point into the
 * manifest.
 */
#include "pack_manifest.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "package/check_kinds.h"
#include "package/image_check.h"
#include "package/image_digest.h"
#include "package_writer.h"
#include "platform/file_system.h"

namespace {

// Also drops the carriage return that getline leaves on CRLF lines. Text of nothing but spaces
// gives an empty string, because begin then meets end.
std::string Trim(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text)
{
    // The cast matters: tolower is undefined for a negative char other than EOF, which a byte
    // above 0x7F can be.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Decimal, or hexadecimal after 0x; the whole value must be the number.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t* value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    int base = 10;
    std::string digits = text;
    // The prefix needs at least one character after it, so a bare "0x" stays decimal and fails at
    // the x. A leading zero does not mean octal: "010" is 10.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.substr(2);
    }
    // Sixteen hex digits just fill 64 bits, and sixteen decimal digits fit as well. Leading zeros
    // count towards the sixteen.
    if (digits.empty() || digits.size() > 16) return false;
    // strtoull would stop quietly at a wrong character and return what it had, so "12ab" would
    // pass as 12 without this check.
    for (char c : digits) {
        if (base == 16 ? !IsHexDigit(c) : !std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // strtoull sets errno on an overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, base);
    if (errno != 0 || parsed > max) return false;
    *value = parsed;
    return true;
}

// Two hex digits, a point, two hex digits.
bool IsVersionText(const std::string& text)
{
    return text.size() == 5 && IsHexDigit(text[0]) && IsHexDigit(text[1]) && text[2] == '.' && IsHexDigit(text[3]) &&
           IsHexDigit(text[4]);
}

// Up to eight pairs of hex digits.
bool IsRouteText(const std::string& text)
{
    // An empty route passes. "0102" is two pairs, while "010" is refused for its odd length.
    if (text.size() % 2 != 0 || text.size() > 16) return false;
    for (char c : text) {
        if (!IsHexDigit(c)) return false;
    }
    return true;
}

// Keeps the slash so that a file name can be appended directly: "demo/demo.manifest" gives
// "demo/", and a path without a slash gives an empty string.
std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Parses single values for ReadPackManifestStream and stores them through references to the
// caller's manifest and error, so it must not outlive them. Its methods return 1 when the value is
// stored and 0 when Fail has set the message.
struct Reader {
    PackManifest& manifest;
    std::string& error;
    // Counts from 1 while lines are read; the checks after the loop set it back to the line they
    // want to name.
    int line = 0;

    // Returns 0 so that "return Fail(...)" both reports the problem and passes the failure on. The
    // message begins like a compiler's, as in "demo.manifest:7: ".
    int Fail(const std::string& what)
    {
        error = manifest.path + ":" + std::to_string(line) + ": " + what;
        return 0;
    }

    // The limit is passed in by the caller and shown in hexadecimal, so a maximum of 255 reads
    // 0xFF in the message.
    int Number(const std::string& key, const std::string& value, uint64_t max, uint64_t* out)
    {
        if (ParseNumber(value, max, out)) return 1;
        char limit[32];
        std::snprintf(limit, sizeof limit, "0x%llX", static_cast<unsigned long long>(max));
        return Fail(key + " \"" + value + "\" is not a number from 0 to " + limit +
                    " (decimal, or hexadecimal after 0x)");
    }

    // A value too long for its column is refused, not cut. The size is in bytes, so a UTF-8 letter
    // of two bytes takes two of the places. An empty value is accepted.
    int Text(const std::string& key, const std::string& value, std::size_t width, std::string* out)
    {
        if (value.size() > width)
            return Fail(key + " \"" + value + "\" is " + std::to_string(value.size()) +
                        " characters, its column holds " + std::to_string(width));
        *out = value;
        return 1;
    }

    int Switch(const std::string& key, const std::string& value, int* out)
    {
        std::string word = Lower(value);
        if (word == "on")
            *out = 1;
        else if (word == "off")
            *out = 0;
        else
            return Fail(key + " must be on or off, not \"" + value + "\"");
        return 1;
    }

    // Stores one key of the [package] section. Numbers are parsed into 64 bits and held to the
    // maximum of their field before the cast, so the narrowing casts lose nothing: info_slots 256
    // is refused and does not become 0.
    int PackageKey(const std::string& key, const std::string& value)
    {
        PackageHeader& header = manifest.header;
        uint64_t number = 0;
        if (key == "title") {
            // The title line with its line end must stay within the 255-byte header line.
            return Text(key, value, std::size_t(MaxHeaderLine) - 2, &header.titleLine);
        }
        if (key == "tool") return Text(key, value, std::size_t(MaxHeaderLine) - 2, &header.toolLine);
        if (key == "format") return Text(key, value, 8, &header.formatCode);
        if (key == "class") return Text(key, value, 8, &header.productClass);
        if (key == "model_code") return Text(key, value, 8, &header.modelCode);
        if (key == "model_name") return Text(key, value, 8, &header.modelName);
        if (key == "revision") return Text(key, value, 8, &header.packageRevision);
        if (key == "key") {
            if (!Number(key, value, 0xFFFFFFFFu, &number)) return 0;
            header.packageKey = uint32_t(number);
            return 1;
        }
        if (key == "image_count") {
            if (!Number(key, value, 0xFFFFFFFFu, &number)) return 0;
            // The flag lets a given count stand, even 0 or one that differs from the number of
            // targets; without it the count is filled in after the last line.
            manifest.hasImageCount = true;
            manifest.imageCountField = uint32_t(number);
            return 1;
        }
        if (key == "info_slots") {
            if (!Number(key, value, 0xFF, &number)) return 0;
            header.infoSlotCount = uint8_t(number);
            return 1;
        }
        if (key == "connect_baud") {
            if (!Number(key, value, 4, &number)) return 0;
            header.connectBaudIndex = uint8_t(number);
            return 1;
        }
        if (key == "link_flags") {
            if (!Number(key, value, 0xFFFFFFFFu, &number)) return 0;
            header.linkFlags = uint32_t(number);
            return 1;
        }
        if (key == "mw") return Switch(key, value, &header.multiSelectOption);
        if (key == "bp") return Switch(key, value, &header.backupOption);
        if (key == "pv") return Switch(key, value, &header.skipOption);
        // Sets the line end of the package text, not of the manifest, which is read with either.
        if (key == "line_end") {
            std::string word = Lower(value);
            if (word == "lf")
                manifest.lineEnd = "\n";
            else if (word == "crlf")
                manifest.lineEnd = "\r\n";
            else
                return Fail("line_end must be lf or crlf, not \"" + value + "\"");
            return 1;
        }
        return Fail("unknown key \"" + key + "\" in [package]");
    }

    // Stores one key in the newest target. The list must not be empty, which holds because the
    // section becomes SectionTarget only after a target has been added.
    int TargetKey(const std::string& key, const std::string& value)
    {
        PackTarget& target = manifest.targets.back();
        TargetEntry& row = target.entry;
        uint64_t number = 0;
        if (key == "id") {
            // Calls ParseNumber directly so that the message can name the range 1 to 20. Refusing
            // 0 also lets the check after the loop take ID 0 to mean that no id was given.
            if (!ParseNumber(value, 0xFF, &number) || number < 1 || number > uint64_t(MaxTargets))
                return Fail("id \"" + value + "\" is not a target ID from 1 to 20");
            row.targetId = uint8_t(number);
            return 1;
        }
        if (key == "name") return Text(key, value, 8, &row.name);
        if (key == "version") {
            if (!IsVersionText(value))
                return Fail("version \"" + value + "\" is not two hex digits, a point and two hex digits (01.23)");
            row.versionText = value;
            return 1;
        }
        if (key == "label") return Text(key, value, 20, &row.versionLabel);
        if (key == "route") {
            if (!IsRouteText(value)) return Fail("route \"" + value + "\" is not up to eight pairs of hex digits");
            row.route = value;
            return 1;
        }
        if (key == "image") {
            // A relative image is resolved against the manifest's folder: "a.bin" in
            // "demo/demo.manifest" becomes "demo/a.bin". An empty value stays empty, so it is
            // later reported as a missing image and does not turn into the folder.
            row.imagePath = value.empty() || value[0] == '/' ? value : FolderOf(manifest.path) + value;
            target.imageLine = line;
            return 1;
        }
        struct NumberKey {
            const char* name;
            uint64_t max;
        };
        // Each name here needs its own branch in the chain below. The last else stores
        // check_value, so a name added without a branch would overwrite the check value.
        static const NumberKey numberKeys[] = {
            {"check", 7},
            {"start", 0xFFFFFFFFu},
            {"end", 0xFFFFFFFFu},
            {"check_end", 0xFFFFFFFFu},
            {"area", 0xFFFFFFFFu},
            {"max_baud", 4},
            {"link_mask", 0xFF},
            {"image_kind", 0xFF},
            {"check_value", 0xFFFFFFFFu},
        };
        for (const NumberKey& numberKey : numberKeys) {
            if (key != numberKey.name) continue;
            if (!Number(key, value, numberKey.max, &number)) return 0;
            uint32_t v = uint32_t(number);
            if (key == "check") {
                // The table holds upper limits only, so the lower limit of check is tested here.
                if (v == 0) return Fail("check must be a check kind from 1 to 7");
                row.checkKind = uint8_t(v);
            } else if (key == "start") {
                row.startAddress = v;
            } else if (key == "end") {
                row.endAddress = v;
                // Address 0 is a valid value, so a flag and not the number itself records that end
                // was given.
                target.hasEnd = true;
                target.endLine = line;
            } else if (key == "check_end") {
                row.checkEndAddress = v;
                target.hasCheckEnd = true;
            } else if (key == "area") {
                row.areaSize = v;
                target.hasArea = true;
                target.areaLine = line;
            } else if (key == "max_baud") {
                row.maxBaudIndex = uint8_t(v);
            } else if (key == "link_mask") {
                row.linkMask = uint8_t(v);
            } else if (key == "image_kind") {
                row.imageKind = uint8_t(v);
            } else {
                row.checkValue = v;
                target.hasCheckValue = true;
            }
            return 1;
        }
        return Fail("unknown key \"" + key + "\" in [target]");
    }
};

}  // namespace

// Binary mode hands over the bytes unchanged. When the file cannot be opened, the manifest is
// still reset, so the caller does not go on with an earlier one.
int ReadPackManifest(const std::string& path, PackManifest& manifest, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        manifest = PackManifest{};
        error = path + ": cannot open the manifest";
        return 0;
    }
    return ReadPackManifestStream(path, in, manifest, error);
}

// The path need not exist: it appears in messages and gives the folder for relative images.
int ReadPackManifestText(const std::string& path, const std::string& text, PackManifest& manifest, std::string& error)
{
    std::istringstream in(text);
    return ReadPackManifestStream(path, in, manifest, error);
}

// The parser behind both functions above. It discards what the manifest held, and on a failure it
// leaves the part read so far, so the result is for use only after a return of 1.
int ReadPackManifestStream(const std::string& path, std::istream& in, PackManifest& manifest, std::string& error)
{
    manifest = PackManifest{};
    manifest.path = path;
    // Header keys that the manifest leaves out keep the values set here.
    manifest.header = ValidPackageHeader("KPLZ_MDX770RQ_R0039");

    Reader reader{manifest, error};
    enum Section { SectionNone, SectionPackage, SectionTarget } section = SectionNone;
    bool packageSeen = false;
    // Maps each key of the current section to its line. It is emptied at every section header, so
    // a second [target] may have its own id.
    std::map<std::string, int> keysSeen;
    std::string text;
    while (std::getline(in, text)) {
        ++reader.line;
        std::string line = Trim(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The whole line is compared, in any case: "[Target]" matches, but "[target] # main"
            // does not, because comments are skipped only when they start a line.
            std::string name = Lower(line);
            keysSeen.clear();
            if (name == "[package]") {
                if (packageSeen) return reader.Fail("a second [package] section");
                if (!manifest.targets.empty()) return reader.Fail("[package] must come before the [target] sections");
                packageSeen = true;
                section = SectionPackage;
            } else if (name == "[target]") {
                if (manifest.targets.size() == std::size_t(MaxTargets))
                    return reader.Fail("more than 20 [target] sections");
                manifest.targets.emplace_back();
                PackTarget& target = manifest.targets.back();
                target.line = reader.line;
                // Defaults go in before the section's keys are read, so a given key replaces them.
                target.entry.maxBaudIndex = 4;
                target.entry.linkMask = LinkMaskRs232c | LinkMaskEthernet;
                target.entry.checkKind = CheckByteSumVerifyOrSum;
                section = SectionTarget;
            } else {
                return reader.Fail("unknown section " + line + " (expected [package] or [target])");
            }
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them: "title =
        // a=b" gives "a=b".
        std::string::size_type equals = line.find('=');
        if (equals == std::string::npos) return reader.Fail("expected key = value, or a [section]");
        std::string key = Lower(Trim(line.substr(0, equals)));
        std::string value = Trim(line.substr(equals + 1));
        if (section == SectionNone) return reader.Fail("key \"" + key + "\" before any [package] or [target] section");
        // Keys are in lower case by now, so "ID" and "id" count as the same key.
        if (keysSeen.count(key))
            return reader.Fail("key \"" + key + "\" given twice (first on line " + std::to_string(keysSeen[key]) + ")");
        keysSeen[key] = reader.line;
        if (!(section == SectionPackage ? reader.PackageKey(key, value) : reader.TargetKey(key, value))) return 0;
    }
    // getline ends the loop at the end of the file and on a read error alike. Without this test, a
    // manifest cut short by an error could pass as complete.
    if (in.bad()) {
        error = path + ": cannot read the manifest";
        return 0;
    }
    if (manifest.targets.empty()) {
        // An empty manifest leaves the counter at 0, and lines are numbered from 1.
        reader.line = reader.line == 0 ? 1 : reader.line;
        return reader.Fail("no [target] section: a package carries 1 to 20 images");
    }
    for (const PackTarget& target : manifest.targets) {
        // A missing key has no line of its own, so the message names the line of its [target]
        // header.
        reader.line = target.line;
        if (target.entry.targetId == 0) return reader.Fail("[target] without an id");
        if (target.entry.versionText.empty()) return reader.Fail("[target] without a version");
        if (target.entry.imagePath.empty()) return reader.Fail("[target] without an image");
    }
    if (!manifest.hasImageCount) manifest.imageCountField = uint32_t(manifest.targets.size());
    return 1;
}

// Needs a manifest that was read successfully. Values given there are checked against the image
// file and the others derived from it. The has... flags stay as they were, so a second call
// derives the same fields again.
int CompleteTargets(PackManifest& manifest, std::string& error)
{
    for (PackTarget& target : manifest.targets) {
        TargetEntry& row = target.entry;
        auto fail = [&](int line, const std::string& what) {
            error = manifest.path + ":" + std::to_string(line) + ": " + what;
            return 0;
        };
        const long long size = RegularFileSize(row.imagePath);
        if (size < 0) return fail(target.imageLine, "image file " + row.imagePath + " is missing or not a file");
        if (size == 0) return fail(target.imageLine, "image file " + row.imagePath + " is empty");
        // The cast comes after the test for a negative size, which would otherwise turn into a
        // huge number and give the wrong message.
        if (uint64_t(size) > MaxImageSize)
            return fail(target.imageLine, "image file " + row.imagePath + " is " + std::to_string(size) +
                                              " bytes, more than the largest image (2097152)");
        target.imageLength = uint32_t(size);

        // The sum is made in 64 bits so that it cannot wrap. Start 0x1000 with 0x200 bytes ends at
        // 0x11FF; start 0xFFFFFF00 with the same length gives 0x1000000FF, which is refused below.
        // Empty images are already out, so the end is not below the start.
        uint64_t derivedEnd = uint64_t(row.startAddress) + target.imageLength - 1;
        if (!target.hasEnd) {
            if (derivedEnd > 0xFFFFFFFFu) return fail(target.line, "the image runs past address 0xFFFFFFFF");
            row.endAddress = uint32_t(derivedEnd);
        } else if (row.endAddress < row.startAddress) {
            return fail(target.endLine, "end is below start");
        } else if (uint64_t(row.endAddress) - row.startAddress + 1 != target.imageLength) {
            return fail(target.endLine, "end - start + 1 is " +
                                            std::to_string(uint64_t(row.endAddress) - row.startAddress + 1) +
                                            " bytes, the image is " + std::to_string(target.imageLength));
        }
        // A derived area fits the image exactly; a given one may be larger but not smaller.
        if (!target.hasArea) row.areaSize = target.imageLength;
        if (row.areaSize < target.imageLength)
            return fail(target.hasArea ? target.areaLine : target.line,
                        "the image is " + std::to_string(target.imageLength) + " bytes, larger than its area of " +
                            std::to_string(row.areaSize));
        // Must follow the derivation of endAddress above, which it copies.
        if (!target.hasCheckEnd) row.checkEndAddress = row.endAddress;

        // A given check value is kept as it is, and the image is then not read here.
        if (!target.hasCheckValue) {
            std::FILE* file = OpenFile(row.imagePath, "rb");
            if (!file) return fail(target.imageLine, "cannot read image file " + row.imagePath);
            CImageDigest digest;
            // The image passes through this buffer piece by piece, and the digest carries its
            // state from one Add to the next.
            unsigned char chunk[16384];
            std::size_t got = 0;
            while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) digest.Add(chunk, got);
            // fread returns 0 at the end of the file and on an error alike, and ferror can tell
            // them apart only before fclose.
            bool failed = std::ferror(file) != 0;
            std::fclose(file);
            if (failed) return fail(target.imageLine, "cannot read image file " + row.imagePath);
            // The check kind decides which digest becomes the check value; a kind without a digest
            // stores 0.
            switch (CheckKindRuleOf(row.checkKind).digest) {
            case DigestByteSum: row.checkValue = digest.ByteSum() & CompareLow16; break;
            case DigestCrc32: row.checkValue = digest.Crc(); break;
            case DigestNone: row.checkValue = 0; break;
            }
        }
    }
    return 1;
}

// Call it after CompleteTargets, because the rows are copied as they stand. They keep the order of
// the [target] sections, and the flags and line numbers stay behind. The image count is carried
// separately from the rows, so a count given in the manifest reaches the layout unchanged.
PackLayout ManifestLayout(const PackManifest& manifest)
{
    PackLayout layout;
    layout.header = manifest.header;
    layout.imageCountField = manifest.imageCountField;
    layout.lineEnd = manifest.lineEnd;
    for (const PackTarget& target : manifest.targets) layout.rows.push_back(target.entry);
    return layout;
}
