// The --version text that every program prints: the project's version and
// the package key this build reads and writes.
#pragma once
#include <string>

// "kestrune-cli (Kestrune) 0.1\npackage key 0x4B504C5A\n" for program "kestrune-cli".
std::string VersionText(const std::string& program);
