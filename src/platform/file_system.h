// The few file-system steps the layers above need, the same on every system:
// paths are UTF-8 text (wide at the Windows edge), reasons are errno values
// (std::strerror gives their text).
//
// Results: 0 or an errno unless a function says otherwise.
#pragma once
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The separator this system writes between folders: '/' or '\'.
#ifdef _WIN32
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// True when path ends with a separator ('/' anywhere, '\' on Windows too).
[[nodiscard]] bool EndsWithSeparator(const std::string& path);
// The separator to put after folder: the one it already uses (a
// KESTRUNE_HOME of /tmp/x stays with '/'), else this system's.
[[nodiscard]] char SeparatorFor(const std::string& folder);
// folder, its separator and name.
[[nodiscard]] std::string JoinPath(const std::string& folder, const std::string& name);

// fopen with a UTF-8 path; nullptr with errno set, EISDIR for a folder
// (which some systems open for reading and others refuse).
[[nodiscard]] std::FILE* OpenFile(const std::string& path, const char* mode);
// Puts from in the place of to in one step (to need not exist): a reader
// sees the old file or the new one, never half of one.
[[nodiscard]] int MoveIntoPlace(const std::string& from, const std::string& to);
// One folder level (the parent must exist), never writable by others; EEXIST
// when something of that name is there.
[[nodiscard]] int MakeFolder(const std::string& path);
[[nodiscard]] bool IsFolder(const std::string& path);
[[nodiscard]] bool IsRegularFile(const std::string& path);
// "user N" when the file (not what a link names) belongs to another user
// than this one; empty when it is this user's or cannot be looked at.
// Windows: empty.
[[nodiscard]] std::string OtherOwnerOf(const std::string& path);
// Whether this process may create files in the folder.
[[nodiscard]] int CheckFolderWritable(const std::string& folder);
// Why another user could change what lies in the folder (it belongs to
// another user than this one or root, or others may write it), with the
// mend; empty when only this user (or root) can. Windows: empty (the folder's
// ACL is the system's to keep).
[[nodiscard]] std::string FolderOpenToOthers(const std::string& folder);
// The names in a folder, "." and ".." left out, in the system's order.
[[nodiscard]] int ListFolder(const std::string& folder, std::vector<std::string>& names);
// The size of a regular file, -1 when it is missing or not a regular file.
[[nodiscard]] long long RegularFileSize(const std::string& path);
// The size of an open file, -1 when it is a folder or cannot be looked at.
[[nodiscard]] long long StreamSize(std::FILE* file);
// True when the open stream is a folder, or cannot be looked at.
[[nodiscard]] bool StreamIsFolder(std::FILE* file);
// True when users other than the owner may read the file (a secret that is
// not private); false when it cannot be told.
[[nodiscard]] bool ReadableByOthers(const std::string& path);
// Flushes the stream and makes its bytes reach the disk; true on success.
[[nodiscard]] bool SyncToDisk(std::FILE* file);

// Writes every byte to the descriptor (retrying interrupted and short writes).
[[nodiscard]] int WriteAll(int fd, const void* bytes, std::size_t count);
void CloseDescriptor(int fd);

// The local time of a moment, and the UTC time (thread-safe).
[[nodiscard]] std::tm LocalTimeOf(std::time_t moment);
[[nodiscard]] std::tm UtcTimeOf(std::time_t moment);
// The moment of a UTC time (timegm).
[[nodiscard]] std::time_t MomentOfUtc(std::tm utc);
// How far local time is ahead of UTC at that moment, in seconds.
[[nodiscard]] long UtcOffsetSeconds(std::time_t moment);
// The process's current folder, empty when it cannot be read.
[[nodiscard]] std::string CurrentFolder();
