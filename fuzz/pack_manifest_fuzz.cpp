// The pack tool's manifest reader over a manifest's text; a manifest it takes
// is written as a package header and read back by the loader's header reader,
// which must find what the manifest said, or refuse it for the one rule the
// manifest breaks on purpose (tool line, product texts, key, image count).
#include <string>

#include "pack_manifest.h"
#include "platform/byte_stream.h"
#include "package/package_header_reader.h"
#include "package_writer.h"
#include "support/fuzz_check.h"

namespace {

// Gives the fault the header reader must report, and the first broken rule wins: a manifest with a
// foreign tool line and an image count of 0 yields HeaderFormat, not HeaderImageCount. The caller
// compares codes exactly, so these tests must stay in the order in which the reader applies its
// own.
int ExpectedFault(const PackManifest& manifest)
{
    const PackageHeader& h = manifest.header;
    if (h.toolLine != ToolLineText) return HeaderFormat;
    if (h.formatCode != RequiredFormatCode || h.productClass != RequiredProductClass ||
        h.modelCode != RequiredModelCode || h.modelName != RequiredModelName ||
        h.packageRevision != RequiredPackageRevision || h.packageKey != PackageKey)
        return HeaderUpdateInfo;
    // Just the low byte of the field counts as the image count: 0x102 stands for 2 images, and
    // 0x100 for 0, which the next line answers with HeaderImageCount.
    const size_t count = manifest.imageCountField & 0xFF;
    if (count == 0 || count > size_t(MaxTargets)) return HeaderImageCount;
    if (count > manifest.targets.size()) return HeaderFirmwareInfo;  // an option line read as a table line
    if (count < manifest.targets.size()) return HeaderOtherInfo;     // a table line read as an option line
    return HeaderOk;
}

// Needs two locals named read and wrote where it is used.
#define SAME(field) FUZZ_CHECK(read.field == wrote.field, "%s differs after the read-back", #field)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    PackManifest manifest;
    std::string error;
    // A refused manifest ends the run here, since its fields may be half filled; the error must
    // still begin with the manifest's name and a colon.
    if (!ReadPackManifestText("/fuzz/demo.manifest", text, manifest, error)) {
        FUZZ_CHECK(error.rfind("/fuzz/demo.manifest:", 0) == 0, "error without the manifest's name: %s", error.c_str());
        return 0;
    }
    const PackLayout layout = ManifestLayout(manifest);
    const std::string header = PackageHeaderText(layout);
    std::FILE* file = OpenByteStream(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    PackageData package;
    HeaderFault fault;
    const int ok = ScanPackageHeader(file, package, fault);
    const long end = std::ftell(file);
    std::fclose(file);

    const int expected = ExpectedFault(manifest);
    // Checked on success too, so a fault missed and a fault invented both stop here.
    FUZZ_CHECK(fault.code == expected, "read-back fault %d (%s), the manifest breaks %d", fault.code,
               fault.detail.c_str(), expected);
    if (!ok) return 0;
    // Nothing follows the header in this stream, so a smaller position means header text the scan
    // left unread.
    FUZZ_CHECK(end == long(header.size()), "the header ends at %ld of %zu", end, header.size());
    const PackageHeader& read = package.header;
    const PackageHeader& wrote = manifest.header;
    SAME(titleLine);
    SAME(infoSlotCount);
    SAME(connectBaudIndex);
    SAME(linkFlags);
    SAME(multiSelectOption);
    SAME(backupOption);
    SAME(skipOption);
    for (size_t n = 0; n < manifest.targets.size(); ++n) {
        const TargetEntry& row = package.targets[n];
        const TargetEntry& want = manifest.targets[n].entry;
        FUZZ_CHECK(row.targetId == want.targetId && row.name == want.name && row.versionText == want.versionText &&
                       row.checkValue == want.checkValue && row.startAddress == want.startAddress &&
                       row.endAddress == want.endAddress && row.checkEndAddress == want.checkEndAddress &&
                       row.areaSize == want.areaSize && row.maxBaudIndex == want.maxBaudIndex &&
                       row.checkKind == want.checkKind && row.linkMask == want.linkMask &&
                       row.imageKind == want.imageKind && row.route == want.route &&
                       row.versionLabel == want.versionLabel,
                   "row %zu differs after the read-back", n);
        // Characters 0-1 and 3-4 are the hex bytes, and character 2 is skipped: 01.2A gives 0x01
        // << 8 | 0x2A = 0x012A. stoul throws on text that is not hex, so this relies on the
        // manifest reader having checked the version.
        const unsigned number = unsigned(std::stoul(want.versionText.substr(0, 2), nullptr, 16) << 8 |
                                         std::stoul(want.versionText.substr(3, 2), nullptr, 16));
        FUZZ_CHECK(row.versionNumber == number, "row %zu version %04X, the text says %04X", n, row.versionNumber,
                   number);
        // Not an equality, because a target may be listed twice: with the same ID in rows 0 and 2,
        // an entry of 2 passes for both rows, while 0 would fail at row 2.
        FUZZ_CHECK(package.rowOfTarget[want.targetId] >= n, "row of target %u", want.targetId);
    }
    return 0;
}
