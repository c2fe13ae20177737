// A file for this user's eyes only (a wire trace): created 0600, or an own
// regular file of that name emptied; a symbolic link is never followed.
#pragma once
#include <string>

// A descriptor open for writing, or -1 with error set to the file's name and
// the system's reason.
[[nodiscard]] int CreatePrivateFile(const std::string& path, std::string& error);
