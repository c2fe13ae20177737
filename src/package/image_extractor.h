// Unpacking the images that follow the package header, shared by the loader and
// by kestrune-pack inspect (which only counts and checks the bytes).
//
// Results: ImageSizeOf 1 success, 0 failure; the copy an ExtractError
// (ExtractOk, or the loader's message number of the failure).
#pragma once
#include <cstdint>
#include <cstdio>

#include "package/image_digest.h"
#include "package/package_format.h"

// ExtractImages' error codes.
enum ExtractError : int {
    ExtractOk = -1,
    ExtractTooLarge = 0,  // the image is larger than the row's areaSize
    ExtractCreate = 1,    // the image file cannot be created
    ExtractShort = 2,     // the package ends inside the image
    ExtractWrite = 3,     // a byte cannot be written to the image file
};

// endAddress - startAddress + 1. 1 when the image fits the row's areaSize; an end
// below the start is refused too (its size would wrap around).
[[nodiscard]] int ImageSizeOf(const TargetEntry& row, uint32_t* size);

class CImageFingerprinter;
// Copies size bytes from the package to the image file (nullptr: only reads them)
// through one fixed buffer, feeding digest and fingerprinter when given.
// ExtractOk, ExtractShort or ExtractWrite.
[[nodiscard]] int CopyImageBytes(std::FILE* package, std::FILE* image, uint32_t size, CImageDigest* digest,
                                 CImageFingerprinter* fingerprinter = nullptr);

// "<workFolder>/firmdataNN.bin" for row n.
[[nodiscard]] std::string ImageFilePath(const std::string& workFolder, int row);
