// The --version text that every program prints: the project's version and
// the package key this build reads and writes.
//
// Results: the text; nothing here fails.
#pragma once
#include <string>

// "kestrune-cli (Kestrune) 0.1\npackage key 0x4B504C5A\n" for program "kestrune-cli".
[[nodiscard]] std::string VersionText(const std::string& program);
