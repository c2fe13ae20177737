// The two rows most end-to-end packages start with: MAIN (01, byte sum) and
// SUB (02, reached by route 0102, CRC), as kestrune-pack manifest sections.
// A test adds its own [package] section before them and its rows after.
#pragma once
#include <string>

inline const std::string MainAndSubRows = R"([target]
id       = 1
name     = MAIN
version  = 01.23
check    = 1
start    = 0x00010000
route    = 01
image    = main.bin

[target]
id       = 2
name     = SUB
version  = 02.05
check    = 2
start    = 0x00100000
route    = 0102
image    = sub.bin
)";
