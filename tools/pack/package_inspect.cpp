/*
 * Walks a package from front to back and prints what it holds, stopping at a fault that leaves the
 * rest unreadable. InspectPackage first reports on the signature through InspectSignature, which
 * gathers its keys with KnownKeys. It then scans the header into one PackageData, shown by
 * PrintHeader and PrintRows, and reads the images in row order from the same open file. The images
 * lie back to back, so the file position is shared state: every step has to leave it where the
 * next one begins.
 */
#include "package_inspect.h"

#include "package/check_kinds.h"
#include "package/image_extractor.h"
#include "package/package_header_reader.h"
#include "package/package_signature.h"
#include "platform/file_system.h"

namespace {

// Indexed by connectBaudIndex. PrintHeader tests the index against 5, the number of texts here, so
// the two must change together.
const char* const BaudTexts[] = {"9600", "19200", "38400", "57600", "115200"};

std::string LinkNames(uint32_t flags)
{
    // Each name is added with a blank in front, and substr(1) drops the first blank: flags 3 give
    // " RS-232C ETHERNET" and return "RS-232C ETHERNET". Bits above the lowest three are not
    // named, so flags 8 give "none"; the hexadecimal value printed beside the names still shows
    // them.
    std::string names;
    if (flags & 1u) names += " RS-232C";
    if (flags & 2u) names += " ETHERNET";
    if (flags & 4u) names += " IEEE1394";
    return names.empty() ? std::string("none") : names.substr(1);
}

void PrintHeader(const PackageHeader& header, std::FILE* out)
{
    // Also runs after a failed header scan, so the lines show as much as the scan had stored by
    // then. An index past the baud table prints "?" instead of reading beyond it.
    std::fprintf(out, "title        %s\n", header.titleLine.c_str());
    std::fprintf(out, "tool         %s\n", header.toolLine.c_str());
    std::fprintf(out, "product      format %s  class %s  model %s %s  revision %s\n", header.formatCode.c_str(),
                 header.productClass.c_str(), header.modelCode.c_str(), header.modelName.c_str(),
                 header.packageRevision.c_str());
    std::fprintf(out, "key          %08X\n", unsigned(header.packageKey));
    std::fprintf(out, "images       %u   info slots %u   connect baud %u (%s bps)\n", header.imageCount,
                 header.infoSlotCount, header.connectBaudIndex,
                 header.connectBaudIndex < 5 ? BaudTexts[header.connectBaudIndex] : "?");
    std::fprintf(out, "links        %08X (%s)\n", unsigned(header.linkFlags), LinkNames(header.linkFlags).c_str());
}

void PrintRows(const PackageData& data, std::FILE* out)
{
    std::fprintf(out,
                 "\nrow id name     version label                kind check    start    end      check-end"
                 " area     baud mask ikind route\n");
    // Goes over all slots, not just imageCount rows, so a row beyond the stated count is still
    // shown. Slots whose target id is 0 are left out, but n keeps counting, so the printed number
    // stays the one used in "row N" messages and firmdataNN.bin.
    for (int n = 0; n < MaxTargets; ++n) {
        const TargetEntry& row = data.targets[n];
        if (row.targetId == 0) continue;
        std::fprintf(out, "%02d  %02u %-8s %-7s %-20s %-4u %08X %08X %08X %08X  %08X %-4u %02X   %-5u %s\n", n,
                     row.targetId, row.name.c_str(), row.versionText.c_str(), row.versionLabel.c_str(), row.checkKind,
                     unsigned(row.checkValue), unsigned(row.startAddress), unsigned(row.endAddress),
                     unsigned(row.checkEndAddress), unsigned(row.areaSize), row.maxBaudIndex, row.linkMask,
                     row.imageKind, row.route.c_str());
    }
}

int Broken(std::FILE* out, const std::string& where, const std::string& detail, const char* specific,
           const char* loader)
{
    // The result is 1 on both paths, so a caller can return this call directly as its own failure.
    // With specific null, only the one loader message is printed.
    std::fprintf(out, "\nBROKEN: %s: %s\n", where.c_str(), detail.c_str());
    if (specific)
        std::fprintf(out, "the loader says \"%s\", then \"%s\"\n", specific, loader);
    else
        std::fprintf(out, "the loader says \"%s\"\n", loader);
    return 1;
}

// Shown for a refused signature; it is the same text that a package which cannot be opened gets.
constexpr const char* OpenFailureText = "Processing error of open update file!";

// The keys of the trusted-keys folder and those given with -p. 0 with problem.
int KnownKeys(const std::vector<std::string>& publicKeyFiles, std::vector<TrustedKey>& keys, std::string& problem)
{
    // The folder's keys come first and the given files are added behind them. The first file that
    // cannot be read as a key ends the whole call, so a mistyped -p is reported instead of being
    // passed over.
    if (!LoadTrustedKeys(DefaultTrustedKeysFolder(), keys, problem)) return 0;
    for (const std::string& file : publicKeyFiles) {
        std::vector<TrustedKey> one;
        std::string why;
        std::FILE* in = OpenFile(file, "rb");
        std::string text;
        // Collects at most 4096 bytes in chunks of 1024, so naming a huge file by mistake does not
        // load it all. What was collected still goes to the parser, which decides whether it is a
        // key.
        if (in) {
            char chunk[1024];
            std::size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && text.size() < 4096) text.append(chunk, got);
            std::fclose(in);
        }
        TrustedKey key;
        key.file = file;
        bool parsed = false;
        // An unopened file never reaches the parser, so why holds the real reason and not a
        // complaint about empty text.
        if (!in)
            why = "it cannot be opened";
        else
            parsed = ParsePublicKey(text, key.key, why);
        if (!parsed) {
            problem = file + " is not a minisign public key: " + why;
            return 0;
        }
        keys.push_back(key);
    }
    return 1;
}

// Prints what the signature is and whether it matches. 1 when the loader,
// holding these keys, would take it (or there are no keys); 0 with refusal set.
int InspectSignature(const std::string& path, const std::vector<std::string>& publicKeyFiles, std::FILE* out,
                     std::string& refusal)
{
    std::vector<TrustedKey> keys;
    std::string problem;
    // A key that cannot be loaded counts as a refusal even if no other key exists, since the
    // signature then cannot be judged.
    if (!KnownKeys(publicKeyFiles, keys, problem)) {
        std::fprintf(out, "signature    not checked: %s\n", problem.c_str());
        refusal = problem;
        return 0;
    }
    MinisignSignature signature;
    std::string reason;
    if (!ReadSignatureFile(SignatureFilePath(path), signature, reason)) {
        std::fprintf(out, "signature    none: %s\n", reason.c_str());
        refusal = reason;
        // Without any key a missing signature is acceptable; with at least one key it is a
        // refusal. refusal is filled in both cases, and the caller reads it only after a 0.
        return keys.empty() ? 1 : 0;
    }
    std::fprintf(out, "signature    signed by key %s, %s\n", KeyIdText(signature.keyId).c_str(),
                 signature.algorithm == SignatureAlgorithm::Prehashed ? "prehashed (ED)" : "legacy (Ed)");
    std::fprintf(out, "comment      %s\n", signature.trustedComment.c_str());
    const TrustedKey* key = FindTrustedKey(keys, signature.keyId);
    if (!key) {
        // An empty key list and a list without this key id need different advice. Only the second
        // is a refusal, by the same rule as for a missing signature.
        reason = keys.empty()
                     ? "there are no trusted keys in " + DefaultTrustedKeysFolder() + " (give one with -p KEY.pub)"
                     : "key " + KeyIdText(signature.keyId) + " is not among the trusted keys in " +
                           DefaultTrustedKeysFolder() + " nor given with -p";
        std::fprintf(out, "match        not checked: %s\n", reason.c_str());
        refusal = reason;
        return keys.empty() ? 1 : 0;
    }
    // The comment has a signature of its own and is checked first. If it fails, the package file
    // is not verified at all and the comment is named as the cause.
    if (!VerifyTrustedComment(signature, key->key)) {
        refusal = "the trusted comment does not match its signature (the comment was changed)";
    } else if (VerifyFileSignature(path, signature, key->key, reason)) {
        std::fprintf(out, "match        yes, with the key in %s\n", key->file.c_str());
        return 1;
    } else {
        refusal = reason;
    }
    std::fprintf(out, "match        NO: %s\n", refusal.c_str());
    return 0;
}

}  // namespace

int InspectPackage(const std::string& path, std::FILE* out, const std::vector<std::string>& publicKeyFiles)
{
    std::FILE* file = OpenFile(path, "rb");
    // -1 stands both for a file that did not open and for one whose size cannot be told, so one
    // branch handles both and closes the file only if there is one.
    const long long fileSize = file ? StreamSize(file) : -1;
    if (fileSize < 0) {
        if (file) std::fclose(file);
        std::fprintf(out, "package      %s\n", path.c_str());
        return Broken(out, path, "cannot be opened as a file", nullptr, "Processing error of open update file!");
    }
    std::fprintf(out, "package      %s (%lld bytes)\n", path.c_str(), fileSize);
    std::string signatureRefusal;
    // The result is only kept here. It is acted on after the images, so a bad signature does not
    // hide the header, the table or a damaged image.
    const int signatureOk = InspectSignature(path, publicKeyFiles, out, signatureRefusal);

    PackageData data;
    HeaderFault fault;
    // On success the file stands at the first image byte, which the offset printed below and the
    // image loop rely on. Nothing may move it in between.
    int headerOk = ScanPackageHeader(file, data, fault);
    PrintHeader(data.header, out);
    // The option lines follow the table in the file, so after a failed scan the flags may never
    // have been read and are not printed.
    if (headerOk) {
        std::fprintf(out, "options      MW:%s BP:%s PV:%s\n", data.header.multiSelectOption ? "ON" : "OFF",
                     data.header.backupOption ? "ON" : "OFF", data.header.skipOption ? "ON" : "OFF");
    }
    PrintRows(data, out);
    // Comes after the printing, so the user sees the fields and rows read before the faulty line.
    // Without a complete header the start of the images is unknown, so the inspection ends here.
    if (!headerOk) {
        std::fclose(file);
        return Broken(out, "line " + std::to_string(fault.lineNumber), fault.detail, HeaderErrorMessage(fault.code),
                      "Processing error of file header reading!");
    }

    std::fprintf(out, "\nimages (from offset %ld)\n", std::ftell(file));
    int result = 0;
    for (int n = 0; n < data.header.imageCount; ++n) {
        const TargetEntry& row = data.targets[n];
        std::string where =
            "row " + std::to_string(n) + " (target " + std::to_string(row.targetId) + " " + row.name + ")";
        uint32_t size = 0;
        // A row with no valid size ends the run, because the place of every later image depends on
        // it. The two causes are told apart by the addresses: an end below the start, otherwise an
        // image larger than its area.
        if (!ImageSizeOf(row, &size)) {
            std::fclose(file);
            std::string detail = row.endAddress < row.startAddress
                                     ? "end address is below the start address"
                                     : "the image is " + std::to_string(size) + " bytes, larger than its area of " +
                                           std::to_string(row.areaSize);
            return Broken(out, where, detail, "Reading error of firmware data!",
                          "Processing error of firmware data reading!");
        }
        // Taken before the copy, which moves the file on to the next image.
        long offset = std::ftell(file);
        // One digest per image; sharing it between rows would mix their sums and lengths.
        CImageDigest digest;
        // With no output file the bytes are only read and digested. This also runs for kinds that
        // are never written, since reading is what carries the file past them. On a short read the
        // digest's length tells how many bytes were there.
        if (CopyImageBytes(file, nullptr, size, &digest) != ExtractOk) {
            std::fclose(file);
            return Broken(out, where,
                          "the package ends inside the image: " + std::to_string(digest.Length()) + " of " +
                              std::to_string(size) + " bytes",
                          "Reading error of firmware data!", "Processing error of firmware data reading!");
        }
        const char* kind = "refused kind: the image is never written";
        const CheckKindRule& rule = CheckKindRuleOf(row.checkKind);
        const bool crc = rule.digest == DigestCrc32;
        std::fprintf(out, "%02d  firmdata%02d.bin  %u bytes at %ld  ", n, n, unsigned(size), offset);
        if (rule.digest != DigestNone) {
            // Both sides are cut to the bits that the check kind compares. With a mask of
            // 0000FFFF, a computed 00012345 and a table value of 00002345 would count as equal.
            uint32_t computed = (crc ? digest.Crc() : digest.ByteSum()) & rule.compareMask;
            uint32_t expected = row.checkValue & rule.compareMask;
            // The size limit counts as well as the sum: an oversized image fails even if its value
            // matches, and then the size is printed as the cause.
            bool ok = size <= MaxImageSize && computed == expected;
            std::fprintf(out, "%s %08X, table %08X: %s\n", crc ? "crc" : "sum", unsigned(computed), unsigned(expected),
                         ok ? "ok" : (size > MaxImageSize ? "larger than 2097152 bytes" : "MISMATCH"));
            // Does not stop the loop. The size was valid, so the next image can still be found and
            // every mismatch is listed in one run.
            if (!ok) result = 1;
        } else {
            std::fprintf(out, "%s\n", kind);
        }
    }
    long end = std::ftell(file);
    std::fclose(file);
    if (result) {
        std::fprintf(out, "\nBROKEN: an image does not match its check value; the update refuses to send it\n");
        return 1;
    }
    if (!signatureOk) return Broken(out, "signature", signatureRefusal, nullptr, OpenFailureText);
    std::fprintf(out, "\nOK: the package loads");
    // Extra bytes are reported but are no fault: with a file of 1000 bytes and the last image
    // ending at 900, the note says 100.
    if (fileSize > end) std::fprintf(out, " (%lld bytes after the last image are not read)", fileSize - end);
    std::fprintf(out, "\n");
    return 0;
}
