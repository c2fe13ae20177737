// A file stream of this process's own for bytes that need a FILE*: in the
// user's temporary folder, open to nobody else and deleted when it is closed.
#pragma once
#include <cstdio>

// Open for reading and writing, empty; nullptr on failure.
[[nodiscard]] std::FILE* OpenTemporaryStream();
