// The package header reader with the detail of its first failure, shared by the
// loader (which shows only the message) and kestrune-pack inspect (which shows both).
//
// Results: 1 success, 0 failure with fault set (its code a HeaderError).
#pragma once
#include <cstdio>
#include <string>

#include "package/package_format.h"

// ReadPackageHeader's error codes.
enum HeaderError : int {
    HeaderOk = -1,
    HeaderUpdateInfo = 0,    // title, tool or product line unreadable, product line wrong
    HeaderFormat = 1,        // tool line is not "PKMAKE9 B007"
    HeaderFirmwareInfo = 2,  // table line missing or not 160 bytes
    HeaderTargetId = 3,      // target ID 0 or above 20
    HeaderImageCount = 4,    // imageCount 0 or above 20
    HeaderOtherInfo = 5,     // option line missing or not 16 bytes, no end line
};

struct HeaderFault {
    int code = HeaderOk;
    int lineNumber = 0;  // 1-based line of the file where the fault was found
    std::string detail;  // which rule the line breaks, for people
};

// The message ReadPackageHeader shows for an error code.
[[nodiscard]] const char* HeaderErrorMessage(int code);

// Reads and checks the header as ReadPackageHeader does, without showing anything.
// 1 success (file at the first image byte), 0 failure with fault set.
[[nodiscard]] int ScanPackageHeader(std::FILE* file, PackageData& data, HeaderFault& fault);
