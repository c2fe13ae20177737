// Writing a package: the fixed-width header lines, then the images back to back.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_format.h"

struct PackLayout {
    PackageHeader header;
    uint32_t imageCountField = 0;  // written as the image count (normally rows.size())
    std::vector<TargetEntry> rows;
    std::string lineEnd = "\n";  // "\n" or "\r\n"; the line lengths stay the same
};

// A header that passes every check of the loader: the required product
// texts, the build's package key, twenty slots, RS-232C and ETHERNET allowed.
PackageHeader ValidPackageHeader(const std::string& title);

// Blank-filled to width (longer texts are the caller's to refuse).
std::string PadField(const std::string& text, std::size_t width);
std::string ProductLine(const PackageHeader& header, uint32_t imageCountField, const std::string& lineEnd);
std::string TableLine(const TargetEntry& row, const std::string& lineEnd);
std::string OptionLine(const std::string& text, const std::string& lineEnd);
// Title, tool, product, table and option lines up to and including "HEADER END".
std::string PackageHeaderText(const PackLayout& layout);

// Appends the file at path to out through a fixed buffer. 1 success, 0 failure.
int AppendFile(std::FILE* out, const std::string& path);
