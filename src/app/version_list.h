// The text of the version list: one line per filled row of the package.
#pragma once
#include <string>

#include "package/package_format.h"

// "ID:TargetName   Version\r\n" and "%-15s %-20s\r\n" per filled row, or
// "Update file is not selected !" when no row is filled. A package whose
// signature was verified adds "Signed by key <id>: <trusted comment>\r\n".
std::string VersionListText(const PackageData& package);
