// The check of an unpacked image against its row's check value, before it is sent.
//
// Results: 1 success, 0 failure; the sum is a value.
#pragma once
#include <cstdint>

#include "package/package_format.h"

// Reads row's imagePath into buffer (MaxImageSize bytes, 0xFF-filled by the
// caller) and compares its check value by checkKind. 1 success (length set), 0 failure.
[[nodiscard]] int LoadImageAndCheck(const TargetEntry& row, uint8_t* buffer, uint32_t* length, uint32_t* sum);

[[nodiscard]] uint32_t ImageByteSum(const uint8_t* bytes, uint32_t length);
// The word-wise CRC (not the usual CRC-32). 1 with value set, 0 when length is 0.
[[nodiscard]] int ImageCrc32(const uint8_t* bytes, uint32_t length, uint32_t* value);
