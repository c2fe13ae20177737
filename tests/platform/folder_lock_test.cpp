#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folder_lock.h"

namespace {

class FolderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrune-lock-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string LockFileText() const
    {
        std::ifstream in(folder_ + "/.lock", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteLockFile(const std::string& text) const { std::ofstream(folder_ + "/.lock", std::ios::binary) << text; }

    // A process of its own that locks the folder and waits until it is killed.
    pid_t StartHolder()
    {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            CFolderLock lock;
            CVirtualClock clock;
            const char answer = lock.Lock(folder_, clock) == FolderLockOutcome::Taken ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char answer = 0;
        const bool ok = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        return ok ? pid : -1;
    }

    std::string folder_;
    CVirtualClock clock_;
};

TEST_F(FolderLockTest, HolderWritesItsIdAndASecondOpenIsRefusedNamingIt)
{
    CFolderLock first;
    ASSERT_EQ(first.Lock(folder_, clock_), FolderLockOutcome::Taken);
    EXPECT_TRUE(first.Holding());
    EXPECT_EQ(LockFileText(), std::to_string(getpid()) + "\n");

    CFolderLock second;
    EXPECT_EQ(second.Lock(folder_, clock_), FolderLockOutcome::Held);
    EXPECT_FALSE(second.Holding());
    EXPECT_EQ(second.HolderPid(), getpid());
    EXPECT_EQ(clock_.NowMicros(), 0u);  // the id was there: no waiting

    first.Release();
    EXPECT_EQ(second.Lock(folder_, clock_), FolderLockOutcome::Taken);
    // The file stays, so that every process locks the same one.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/.lock"));
}

TEST_F(FolderLockTest, AnotherProcessIsNamedAndItsDeathFreesTheFolder)
{
    const pid_t holder = StartHolder();
    ASSERT_GT(holder, 0);
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Held);
    EXPECT_EQ(lock.HolderPid(), holder);

    // However the holder ends, the kernel drops its lock.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Taken);
    EXPECT_EQ(LockFileText(), std::to_string(getpid()) + "\n");
}

TEST_F(FolderLockTest, StaleIdOfAnEndedHolderIsReplaced)
{
    WriteLockFile("999999999\n");
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Taken);
    EXPECT_EQ(LockFileText(), std::to_string(getpid()) + "\n");
    lock.Release();
    EXPECT_EQ(LockFileText(), "");  // a released lock names nobody
}

TEST_F(FolderLockTest, HolderThatWroteNoIdIsWaitedForBrieflyThenUnnamed)
{
    // A holder that has locked but not yet written its id (here: never).
    const int fd = open((folder_ + "/.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Held);
    EXPECT_EQ(lock.HolderPid(), 0);
    EXPECT_GT(clock_.NowMicros(), 0u);
    EXPECT_LE(clock_.NowMicros(), 1000000u);
    close(fd);
}

TEST_F(FolderLockTest, MissingFolderIsUnavailableAndNotMade)
{
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_ + "/no-such", clock_), FolderLockOutcome::Unavailable);
    EXPECT_EQ(lock.Error(), ENOENT);
    EXPECT_FALSE(lock.Holding());
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/no-such"));
}

}  // namespace
