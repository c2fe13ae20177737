/*
 * Puts package data back to its empty state and turns target IDs and image kinds into the short
 * texts shown to people.
 */
#include "package/package_format.h"

#include <cstdio>

void ResetPackageData(PackageData& data)
{
    data.header = PackageHeader{};
    for (TargetEntry& row : data.targets) row = TargetEntry{};
    data.rowOfTarget.fill(NoRow);
    data.signature = PackageSignatureInfo{};
}

const char* ImageKindSuffix(uint8_t imageKind)
{
    switch (imageKind) {
    case ImageKindBootloader: return "(b)";
    case ImageKindImageCne: return "(ic)";
    case ImageKindImage: return "(i)";
    default: return "";
    }
}

std::string TargetLabel(const PackageData& package, int targetId)
{
    const unsigned id = unsigned(targetId) & 0xFFu;
    const uint8_t row = package.RowOf(id);
    // RowOf gives NoRow for IDs above 20, so 300, whose low byte is 44, becomes "ID:44".
    if (row != NoRow && row < MaxTargets) return package.targets[row].name;
    char label[16];
    std::snprintf(label, sizeof label, "ID:%02u", id);
    return label;
}
