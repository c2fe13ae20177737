// A file written whole and on the disk, or not at all: the only copy of
// something the product cannot give again (its parameter block, the mark of
// a kept block) must not be left half written by a full disk.
//
// Results: 1 written; 0 with reason set to the system's reason ("No space
// left on device"), and nothing of the file left behind.
#pragma once
#include <cstddef>
#include <string>

[[nodiscard]] int WriteDurableFile(const std::string& path, const void* bytes, size_t count, std::string& reason);

// "parameter.bin cannot be written in /home/tech/Work: No space left on
// device": the file, its folder and the system's reason, for the operator.
// what says what failed ("cannot be written", "cannot be created").
std::string FileProblemText(const std::string& path, const char* what, const std::string& reason);
