#include "package/package_format.h"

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
