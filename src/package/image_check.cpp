/*
 * Loads an unpacked image into the caller's buffer and accepts it only if its bytes match the
 * fingerprint taken at unpacking, when the row has one, and its byte sum or CRC matches the row's
 * checkValue. Both tests run on the buffer after a single read, so the tested bytes are the ones
 * the caller gets. The loader feeds the same fingerprinter class while copying from the package,
 * which makes the two fingerprints comparable.
 */
#include "package/image_check.h"

#include <cstdio>

#include "package/check_kinds.h"
#include "package/image_digest.h"

uint32_t ImageByteSum(const uint8_t* bytes, uint32_t length)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += bytes[i];
    return sum;
}

int ImageCrc32(const uint8_t* bytes, uint32_t length, uint32_t* value)
{
    // On empty input value is left untouched; one to three bytes succeed with 0, as the CRC takes
    // only whole words.
    if (length == 0) return 0;
    CImageDigest digest;
    digest.Add(bytes, length);
    *value = digest.Crc();
    return 1;
}

namespace {

// Reads the whole file into buffer; 0 when it cannot be opened or holds more than MaxImageSize bytes.
int ReadImageFile(const std::string& path, uint8_t* buffer, uint32_t* stored)
{
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    std::size_t count = std::fread(buffer, 1, MaxImageSize, file);
    int ok = 1;
    if (count == MaxImageSize) {
        // One byte more than the buffer holds refuses the image.
        if (std::fgetc(file) != EOF) ok = 0;
    }
    // Both a short fread and EOF from fgetc can mean a read error instead of the file's end; this
    // tells them apart.
    if (std::ferror(file)) ok = 0;
    std::fclose(file);
    *stored = uint32_t(count);
    return ok;
}

}  // namespace

CImageFingerprinter::CImageFingerprinter() : hash_(ImageFingerprintSize) {}

ImageFingerprint CImageFingerprinter::Finish()
{
    ImageFingerprint fingerprint{};
    hash_.Finish(fingerprint.data());
    return fingerprint;
}

ImageFingerprint FingerprintOf(const uint8_t* bytes, std::size_t count)
{
    CImageFingerprinter fingerprinter;
    fingerprinter.Add(bytes, count);
    return fingerprinter.Finish();
}

std::string ImageChangedText(const TargetEntry& row)
{
    return row.imagePath +
           " no longer holds the image unpacked from the package (another program changed or replaced it); "
           "the image is not sent";
}

int LoadImageAndCheck(const TargetEntry& row, uint8_t* buffer, uint32_t* length, uint32_t* sum, std::string* problem)
{
    *length = 0;
    *sum = 0;
    uint32_t stored = 0;
    if (!ReadImageFile(row.imagePath, buffer, &stored)) return 0;
    // The bytes in the buffer are the ones sent: they must be the package's.
    if (row.fingerprinted &&
        !signature_crypto::EqualInConstantTime(FingerprintOf(buffer, stored).data(), row.unpackedFingerprint.data(),
                                               ImageFingerprintSize)) {
        // Only this failure sets problem; the others leave it as it was.
        if (problem) *problem = ImageChangedText(row);
        return 0;
    }
    *sum = ImageByteSum(buffer, stored);

    uint32_t value = 0;
    switch (CheckKindRuleOf(row.checkKind).digest) {
    case DigestByteSum: value = *sum; break;
    case DigestCrc32:
        if (!ImageCrc32(buffer, stored, &value)) return 0;
        break;
    case DigestNone:
        // A refused kind: the image is never written.
        return 0;
    }
    // Under a 16-bit mask a sum of 0x00012345 matches checkValue 0x2345. On a mismatch sum stays
    // set, but length stays 0.
    if (!CheckValueMatches(row.checkKind, value, row.checkValue)) return 0;
    *length = stored;
    return 1;
}
