// Builds update package files byte by byte for tests: fixed-width header
// lines, option lines, then the images back to back.
#pragma once
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "package/package_format.h"

struct PackageImage {
    uint8_t targetId = 1;
    std::string name = "MAIN";
    std::string versionText = "01.23";
    std::string versionLabel;
    uint32_t linkInfo = 0x01;     // linkMask in bits 0-7, imageKind in bits 16-23
    uint8_t checkKind = 7;
    std::string route;
    // The parentheses matter: this is four bytes of 0x5A, while braces would make a vector of the
    // two values 4 and 0x5A.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0x5A);
};

struct PackageRecipe {
    uint32_t linkFlags = 7;
    std::vector<std::string> optionLines;  // e.g. "MW:ON"; "HEADER END" is added
    std::vector<PackageImage> images;
};

// Also cuts: a name of ten characters put into a column of 8 loses its last two, so the columns
// after it do not move.
inline std::string PadTo(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

inline std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

// The table rows and the image data follow the same order of recipe.images, and each row carries
// its image's size, so the two loops must stay in step.
inline std::string PackageFileBytes(const PackageRecipe& recipe)
{
    std::string out = "Test package\n";
    out += std::string(ToolLineText) + "\n";
    std::string product = PadTo("0001", 8) + PadTo("AMP", 8) + PadTo("0009", 8) + PadTo("MDX770RQ", 8) +
                          PadTo("00.01", 8) + Hex8(PackageKey) + Hex8(uint32_t(recipe.images.size())) + Hex8(4) +
                          Hex8(4) + Hex8(recipe.linkFlags);
    // The line length constants include the newline, hence the padding to one less.
    out += PadTo(product, ProductLineLength - 1) + "\n";
    uint32_t start = 0x1000;
    for (const PackageImage& image : recipe.images) {
        const uint32_t size = uint32_t(image.bytes.size());
        char id[4];
        std::snprintf(id, sizeof id, "%02X", image.targetId);
        // End addresses are inclusive: four bytes at 0x1000 end at 0x1003.
        std::string line = PadTo(id, 8) + PadTo(image.name, 8) + PadTo(image.versionText, 8) + Hex8(0) + Hex8(start) +
                           Hex8(start + size - 1) + Hex8(start + size - 1) + Hex8(size) + Hex8(4) +
                           Hex8(image.checkKind) + Hex8(image.linkInfo) + PadTo("", 8) + PadTo(image.route, 16) +
                           PadTo(image.versionLabel, 20);
        out += PadTo(line, TableLineLength - 1) + "\n";
        // The second image starts at 0x11000. Address ranges stay apart as long as no image is
        // larger than 0x10000 bytes.
        start += 0x10000;
    }
    for (const std::string& option : recipe.optionLines) out += PadTo(option, OptionLineLength - 1) + "\n";
    out += PadTo(HeaderEndText, OptionLineLength - 1) + "\n";
    for (const PackageImage& image : recipe.images) out.append(image.bytes.begin(), image.bytes.end());
    return out;
}

inline void WritePackageFile(const std::string& path, const PackageRecipe& recipe)
{
    // Binary mode keeps each newline a single byte on Windows too, which the fixed line lengths
    // depend on.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << PackageFileBytes(recipe);
}
