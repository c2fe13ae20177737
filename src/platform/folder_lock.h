// One process per folder: an exclusive lock (flock(2), LockFileEx) on "<folder>/.lock", held
// for the life of the object (and dropped by the kernel when the process
// dies, however it dies).
//
// The file holds the holder's process id as decimal text and a line feed, so
// that a process that is refused can name the one it met. The file is never
// deleted: two processes could otherwise lock two files of the same name, one
// unlinked and one new, and both believe they hold the folder.
//
// A lock file that cannot be used in a folder that can be written (another
// user's file, a directory or a link planted under the name) is never passed
// over: two processes would then work in the folder unlocked.
//
// Results: Lock gives a FolderLockOutcome; the rest are readings.
#pragma once
#include <string>
#include <cstdint>

#include "platform/clock.h"

constexpr const char* FolderLockFileName = ".lock";

enum class FolderLockOutcome {
    Taken,        // this object holds the folder
    Held,         // another open of the lock file holds it: HolderPid() names its process
    Unavailable,  // the folder can be written but its lock file cannot be used: Problem() says why
    Unwritable    // the folder is missing or cannot be written at all: no process can work in it
};

class CFolderLock {
public:
    CFolderLock() = default;
    ~CFolderLock() { Release(); }
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    // Tries once, without waiting for the holder. When another holds it, the
    // holder's id is read; a holder that has only just taken the lock may not
    // have written it yet, so the reading is retried for a short while on clock.
    [[nodiscard]] FolderLockOutcome Lock(const std::string& folder, IClock& clock);
    void Release();

    [[nodiscard]] bool Holding() const { return file_ != -1; }
    // After Held: the holder's process id, 0 when it could not be read.
    [[nodiscard]] int HolderPid() const { return holderPid_; }
    // After Unavailable or Unwritable: the errno of the failed step.
    [[nodiscard]] int Error() const { return error_; }
    // After Unavailable: what is wrong with the lock file and how to mend it.
    [[nodiscard]] const std::string& Problem() const { return problem_; }

    [[nodiscard]] static std::string LockFilePath(const std::string& folder);

private:
    intptr_t file_ = -1;  // the lock file's handle
    int holderPid_ = 0;
    int error_ = 0;
    std::string problem_;
};
