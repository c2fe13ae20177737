// The package header reader and the image unpacking over a package in
// memory, the images going into memory streams. What the loader unpacks
// must be exactly the bytes that follow the header, back to back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/byte_stream.h"
#include "package/image_extractor.h"
#include "package/package_header_reader.h"
#include "package/package_loader.h"
#include "support/fuzz_check.h"
#include "support/quiet_loader_owner.h"

namespace {

// open_memstream keeps the addresses of bytes and size and writes to them on flush and close, so
// an object must not move while its stream is open. The buffer is the caller's to free after the
// close.
struct Unpacked {
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* stream = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = OpenByteStream(data, size);
    FUZZ_CHECK(file != nullptr, "no stream over %zu bytes", size);
    PackageData package;
    package.workFolder = "/fuzz/Work";
    HeaderFault fault;
    const int header = ScanPackageHeader(file, package, fault);
    if (!header) {
        // The range is tested first, so the message lookup never sees a code outside 0 to 5.
        FUZZ_CHECK(fault.code >= 0 && fault.code <= 5 && *HeaderErrorMessage(fault.code) != 0, "fault code %d",
                   fault.code);
        std::fclose(file);
        return 0;
    }
    const PackageHeader& h = package.header;
    FUZZ_CHECK(h.imageCount >= 1 && h.imageCount <= MaxTargets, "image count %u", h.imageCount);
    for (int n = 0; n < h.imageCount; ++n) {
        const uint8_t id = package.targets[n].targetId;
        FUZZ_CHECK(id >= 1 && id <= MaxTargets, "row %d target %u", n, id);
        FUZZ_CHECK(package.rowOfTarget[id] >= n && package.rowOfTarget[id] < h.imageCount, "row of target %u", id);
    }
    // Taken before the extraction moves the stream on; the first image starts at this position.
    const long headerLength = std::ftell(file);

    std::vector<Unpacked> images;
    images.reserve(MaxTargets);  // the streams keep pointers into it
    CQuietLoaderOwner owner;
    // The path is ignored: each call adds a memory stream in place of a file, so images stay in
    // the order they were opened.
    const int extracted = ExtractImages(file, package, owner, [&images](const std::string&) {
        Unpacked& image = images.emplace_back();
        image.stream = open_memstream(&image.bytes, &image.size);
        return image.stream;
    });
    std::fclose(file);
    // ExtractImages closed every stream it made; their bytes are final now.
    size_t offset = size_t(headerLength);
    for (size_t n = 0; n < images.size(); ++n) {
        uint32_t expected = 0;
        FUZZ_CHECK(ImageSizeOf(package.targets[n], &expected), "row %zu unpacked although it does not fit", n);
        // Just the last image may be short, and then only if the extraction failed. With three
        // streams and a failure, images 0 and 1 must be full, while image 2 may be cut but must
        // still match the package.
        const bool whole = n + 1 < images.size() || extracted;
        if (whole)
            FUZZ_CHECK(images[n].size == expected, "row %zu: %zu bytes, the table says %u", n, images[n].size,
                       expected);
        // Must come before the memcmp, which would otherwise read past the input.
        FUZZ_CHECK(offset + images[n].size <= size, "row %zu runs past the package", n);
        FUZZ_CHECK(std::memcmp(images[n].bytes, data + offset, images[n].size) == 0,
                   "row %zu differs from the package bytes at %zu", n, offset);
        // With a 300-byte header and images of 16 and 32 bytes, the comparisons start at 300 and
        // 316.
        offset += images[n].size;
        std::free(images[n].bytes);
    }
    if (extracted) FUZZ_CHECK(images.size() == h.imageCount, "%zu images for %u rows", images.size(), h.imageCount);
    return 0;
}
