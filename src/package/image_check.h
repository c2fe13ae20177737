// The check of an unpacked image against its row's check value, before it is sent.
//
// Results: 1 success, 0 failure; the sum is a value.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "package/package_format.h"
#include "package/signature_crypto.h"

// Reads row's imagePath into buffer (MaxImageSize bytes, 0xFF-filled by the
// caller) and compares its check value by checkKind. A row the loader
// fingerprinted must also read back as the bytes it unpacked: a file changed
// since then fails, and problem, when given, says so. 1 success (length set), 0 failure.
[[nodiscard]] int LoadImageAndCheck(const TargetEntry& row, uint8_t* buffer, uint32_t* length, uint32_t* sum,
                                    std::string* problem = nullptr);

// The fingerprint the loader keeps of an unpacked image (BLAKE2b-256).
class CImageFingerprinter {
public:
    CImageFingerprinter();
    void Add(const uint8_t* bytes, std::size_t count) { hash_.Add(bytes, count); }
    [[nodiscard]] ImageFingerprint Finish();

private:
    signature_crypto::CBlake2b hash_;
};
[[nodiscard]] ImageFingerprint FingerprintOf(const uint8_t* bytes, std::size_t count);
// Why the image file no longer holds the bytes unpacked from the package.
[[nodiscard]] std::string ImageChangedText(const TargetEntry& row);

[[nodiscard]] uint32_t ImageByteSum(const uint8_t* bytes, uint32_t length);
// The word-wise CRC (not the usual CRC-32). 1 with value set, 0 when length is 0.
[[nodiscard]] int ImageCrc32(const uint8_t* bytes, uint32_t length, uint32_t* value);
