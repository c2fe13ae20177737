// Files that a user names or plants (a package, a key, a credentials file,
// an unpacked image) are opened so that the name cannot change what the
// open does: a FIFO would hold the open for ever and a device never ends, so
// only regular files are read; a symbolic link is never written through.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// For reading, a regular file only. nullptr with reason set: "is a folder",
// "is not a regular file (a FIFO, a device or a socket)" or the system's
// reason (errno kept).
[[nodiscard]] std::FILE* OpenRegularFile(const std::string& path, std::string& reason);

// Why path is no regular file to read ("it is a folder", "it is a symbolic
// link to nothing", "it is not a regular file (...)", "it cannot be read
// (reason)"), or empty when it is one or a link to one.
[[nodiscard]] std::string NotARegularFile(const std::string& path);
// A symbolic link whose target does not exist (a trailing '/' is passed over).
[[nodiscard]] bool IsLinkToNothing(const std::string& path);

enum class SmallFileRead { Read, Unreadable, TooLarge };
// The whole of a small regular file, at most limit bytes. Unreadable with
// reason as OpenRegularFile gives it (errno kept).
[[nodiscard]] SmallFileRead ReadSmallRegularFile(const std::string& path, std::size_t limit, std::string& text,
                                                 std::string& reason);

// For writing, made anew (mode 0666 less the umask): whatever was under the
// name - a symbolic or hard link planted there, a FIFO, an old file - is
// removed first and never written through. nullptr with errno set.
[[nodiscard]] std::FILE* CreateFreshFile(const std::string& path);
