// kestrune-pack inspect: prints a package's header, table and images and the
// first rule it breaks, reading it as the loader does but writing nothing.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// 0 when the package loads and every image matches its check value, 1 otherwise.
// The signature (PATH.minisig) is checked with the trusted keys of the
// program folder and the public key files given; when there is any key, a
// package the loader would refuse for its signature is broken too.
int InspectPackage(const std::string& path, std::FILE* out, const std::vector<std::string>& publicKeyFiles = {});
