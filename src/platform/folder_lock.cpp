#include "platform/folder_lock.h"

#include "platform/folder_lock_system.h"
#include "platform/process_identity.h"
#include "platform/file_system.h"

namespace fls = folder_lock_system;

namespace {

// How long a refused process waits for a holder that has just locked to
// write its id: a few microseconds in practice, half a second at most.
constexpr int HolderReadAttempts = 50;
constexpr uint32_t HolderReadPauseMs = 10;

int ReadHolder(intptr_t file, IClock& clock)
{
    int pid = 0;
    for (int attempt = 0; attempt < HolderReadAttempts; ++attempt) {
        pid = fls::ReadPid(file);
        // An id of a process that is gone is the previous holder's, not yet replaced.
        if (pid != 0 && fls::ProcessExists(pid)) return pid;
        clock.SleepMillis(HolderReadPauseMs);
    }
    return pid;
}

}  // namespace

std::string CFolderLock::LockFilePath(const std::string& folder) { return JoinPath(folder, FolderLockFileName); }

FolderLockOutcome CFolderLock::Lock(const std::string& folder, IClock& clock)
{
    Release();
    holderPid_ = 0;
    error_ = 0;
    problem_.clear();
    const std::string path = LockFilePath(folder);
    auto unavailable = [&](int error) {
        error_ = error;
        if (fls::FolderUnwritable(folder, error)) return FolderLockOutcome::Unwritable;
        problem_ = fls::ProblemOf(path, error);
        return FolderLockOutcome::Unavailable;
    };
    int failure = 0;
    const intptr_t file = fls::Open(path, failure);
    if (file == fls::NoLockFile) return unavailable(failure);
    switch (fls::TryLock(file, failure)) {
    case fls::TryResult::Locked: break;
    case fls::TryResult::HeldByAnother:
        holderPid_ = ReadHolder(file, clock);
        fls::Close(file);
        return FolderLockOutcome::Held;
    case fls::TryResult::Failed: fls::Close(file); return unavailable(failure);
    }
    // Our id replaces the previous holder's. Should the write fail, the lock
    // still holds; a refused process then only cannot name us.
    fls::WritePid(file, CurrentProcessId());
    file_ = file;
    return FolderLockOutcome::Taken;
}

void CFolderLock::Release()
{
    if (file_ == fls::NoLockFile) return;
    // Emptied first: a process refused by the next holder before that one has
    // written its id must not read ours.
    fls::WritePid(file_, 0);
    fls::Close(file_);
    file_ = fls::NoLockFile;
}
