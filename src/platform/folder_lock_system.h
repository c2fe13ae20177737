// The steps of CFolderLock that each operating system does its own way
// (folder_lock_posix.cpp, folder_lock_win32.cpp). A lock file is a handle:
// a descriptor, or a Windows HANDLE, NoLockFile when none.
#pragma once
#include <cstdint>
#include <string>

namespace folder_lock_system {

constexpr intptr_t NoLockFile = -1;

enum class TryResult { Locked, HeldByAnother, Failed };

// Opens (creating) the lock file for reading and writing, never through a
// symbolic link nor into a FIFO's wait, and only a regular file. NoLockFile
// with error set to the system's errno on failure (EINVAL: not a regular file).
intptr_t Open(const std::string& path, int& error);
// Takes the exclusive lock without waiting; error is set on Failed.
TryResult TryLock(intptr_t file, int& error);
// The process id the file holds, 0 when none.
int ReadPid(intptr_t file);
// Empties the file, then writes pid as decimal text and a line feed (pid 0: emptied only).
void WritePid(intptr_t file, int pid);
bool ProcessExists(int pid);
// What is wrong with the lock file at path, whose open or lock failed with
// error, and how to mend it.
std::string ProblemOf(const std::string& path, int error);
// No process can work in a folder that is missing or cannot be written: the
// loader then reports that itself.
bool FolderUnwritable(const std::string& folder, int error);
void Close(intptr_t file);

}  // namespace folder_lock_system
