#include "package/image_extractor.h"

#include <cerrno>
#include <cstring>

#include "package/image_check.h"
#include "package/package_loader.h"
#include "platform/durable_file.h"
#include "platform/regular_file.h"
#include "platform/file_system.h"

namespace {
constexpr std::size_t CopyChunk = 16384;
constexpr const char* ImageReadErrorText = "Reading error of firmware data!";
}  // namespace

// Both addresses are inclusive: 0x1000 to 0x1FFF is 0x1000 bytes. The size is stored even when the
// result is 0, so it counts only after 1.
int ImageSizeOf(const TargetEntry& row, uint32_t* size)
{
    *size = row.endAddress - row.startAddress + 1u;
    if (row.endAddress < row.startAddress) return 0;
    // start 0 and end FFFFFFFF is 2^32 bytes, which wraps to 0 and fits no area.
    if (row.startAddress == 0 && row.endAddress == 0xFFFFFFFFu) return 0;
    return row.areaSize >= *size ? 1 : 0;
}

int CopyImageBytes(std::FILE* package, std::FILE* image, uint32_t size, CImageDigest* digest,
                   CImageFingerprinter* fingerprinter)
{
    unsigned char chunk[CopyChunk];
    uint32_t left = size;
    while (left > 0) {
        std::size_t want = left < CopyChunk ? left : CopyChunk;
        std::size_t got = std::fread(chunk, 1, want, package);
        if (digest) digest->Add(chunk, got);
        if (fingerprinter) fingerprinter->Add(chunk, got);
        if (image && got > 0 && std::fwrite(chunk, 1, got, image) != got) return ExtractWrite;  // errno says why
        if (got < want) return ExtractShort;
        left -= uint32_t(got);
    }
    return ExtractOk;
}

std::string ImageFilePath(const std::string& workFolder, int row)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d.bin", "firmdata", row);
    return JoinPath(workFolder, name);
}

int ExtractImages(std::FILE* file, PackageData& data, ILoaderOwner& owner, const ImageFileCreator& create)
{
    int count = data.header.imageCount <= MaxTargets ? data.header.imageCount : MaxTargets;
    for (int n = 0; n < count; ++n) {
        TargetEntry& row = data.targets[n];
        char text[64];
        std::snprintf(text, sizeof text, "Loading of update file. [%02d:%s]", row.targetId, row.name.c_str());
        owner.OnRunEvent(StatusEvent(0, RunActivity::Loading, text));

        int error = ExtractOk;
        int systemError = 0;  // why the image file could not be made or written
        uint32_t size = 0;
        if (!ImageSizeOf(row, &size)) {
            error = ExtractTooLarge;
        } else {
            row.imagePath = ImageFilePath(data.workFolder, n);
            errno = 0;
            std::FILE* image = create ? create(row.imagePath) : CreateFreshFile(row.imagePath);
            if (!image) {
                error = ExtractCreate;
                systemError = errno;
            } else {
                // The fingerprint is of the package's bytes, not of the file
                // read back: the file may change once it is written.
                CImageFingerprinter fingerprinter;
                error = CopyImageBytes(file, image, size, nullptr, &fingerprinter);
                if (error == ExtractWrite) systemError = errno;
                row.unpackedFingerprint = fingerprinter.Finish();
                row.fingerprinted = error == ExtractOk;
                // Closing flushes the stream: a failure there is a failed write too.
                if (std::fclose(image) != 0 && error == ExtractOk) {
                    error = ExtractWrite;
                    systemError = errno;
                }
            }
        }
        if (error != ExtractOk) {
            // A full disk is not a broken package: the file and the system's
            // reason go on the line after the message.
            std::string message = ImageReadErrorText;
            if (error == ExtractCreate || error == ExtractWrite)
                message += "\n" + FileProblemText(row.imagePath,
                                                  error == ExtractCreate ? "cannot be created" : "cannot be written",
                                                  std::strerror(systemError != 0 ? systemError : EIO));
            owner.OnRunEvent(AlertEvent(message, true));
            return 0;
        }
    }
    return 1;
}
