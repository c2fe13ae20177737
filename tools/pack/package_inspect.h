// kestrune-pack inspect: prints a package's header, table and images and the
// first rule it breaks, reading it as the loader does but writing nothing.
#pragma once
#include <cstdio>
#include <string>

// 0 when the package loads and every image matches its check value, 1 otherwise.
int InspectPackage(const std::string& path, std::FILE* out);
