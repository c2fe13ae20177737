#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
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

TEST_F(FolderLockTest, MissingFolderIsUnwritableAndNotMade)
{
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_ + "/no-such", clock_), FolderLockOutcome::Unwritable);
    EXPECT_EQ(lock.Error(), ENOENT);
    EXPECT_FALSE(lock.Holding());
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/no-such"));
}

// A lock file that cannot be used in a folder that can be written is never
// passed over: each shape is refused with what is wrong and how to mend it.
struct PlantedLock {
    const char* name;
    void (*plant)(const std::string& folder);
    const char* problem;  // after "<folder>/.lock"
};

const PlantedLock plantedLocks[] = {
    {"directory", [](const std::string& f) { mkdir((f + "/.lock").c_str(), 0755); },
     " is a directory, not a lock file; remove it (rm -r '%s')"},
    {"link_elsewhere",
     [](const std::string& f) { [[maybe_unused]] int r = symlink((f + "/elsewhere").c_str(), (f + "/.lock").c_str()); },
     " is a symbolic link, which is not followed; remove it (rm '%s')"},
    {"fifo", [](const std::string& f) { mkfifo((f + "/.lock").c_str(), 0644); },
     " is not a regular file; remove it (rm '%s')"},
};

class PlantedLockTest : public FolderLockTest, public ::testing::WithParamInterface<PlantedLock> {};

TEST_P(PlantedLockTest, RefusedWithTheProblemAndTheMend)
{
    const PlantedLock& c = GetParam();
    c.plant(folder_);
    const std::string path = folder_ + "/.lock";
    CFolderLock lock;
    EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Unavailable);
    EXPECT_FALSE(lock.Holding());
    char problem[512];
    std::snprintf(problem, sizeof problem, c.problem, path.c_str());
    EXPECT_EQ(lock.Problem(), path + problem);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/elsewhere"));  // nothing made through the link
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLockTest, ::testing::ValuesIn(plantedLocks),
                         [](const ::testing::TestParamInfo<PlantedLock>& p) { return std::string(p.param.name); });

// The lock file is emptied when taken: a name that is another file's too (a
// hard link), or a file of another user, is refused and left as it is.
TEST_F(FolderLockTest, LockFileThatIsAnotherFileOrAnotherUsersIsRefusedAndNotEmptied)
{
    struct ForeignLock {
        const char* name;
        bool hardLink;
        uid_t owner;  // 0: this user's
        const char* problem;  // after "<folder>/.lock"
    };
    const ForeignLock cases[] = {
        {"HardLink", true, 0, " has 2 names (a hard link to another file, which a lock would empty); remove it (rm '%s')"},
        {"OtherUsers", false, 65534,
         " cannot be used: Operation not permitted (it belongs to user 65534, mode 0666); make it this user's "
         "(chown) or remove it (rm '%s')"},
    };
    const std::string path = folder_ + "/.lock";
    for (const ForeignLock& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != 0 && geteuid() != 0) {
            std::printf("%s: skipped, giving a file to another user needs root\n", c.name);
            continue;
        }
        const std::string other = folder_ + "/other";
        { std::ofstream(other, std::ios::binary) << "precious\n"; }
        if (c.hardLink) {
            ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        }
        CFolderLock lock;
        EXPECT_EQ(lock.Lock(folder_, clock_), FolderLockOutcome::Unavailable);
        EXPECT_FALSE(lock.Holding());
        char problem[512];
        std::snprintf(problem, sizeof problem, c.problem, path.c_str());
        EXPECT_EQ(lock.Problem(), path + problem);
        EXPECT_EQ(LockFileText(), "precious\n");
        std::remove(path.c_str());
        std::remove(other.c_str());
    }
}

// As another user (nobody), where this process may switch to one: the lock
// file a run as root left behind is refused; a folder nobody may write is
// left to the loader to report.
TEST_F(FolderLockTest, AnotherUsersLockFileRefusedAndAReadOnlyFolderLeftToTheLoader)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t Nobody = 65534;
    // The outcome and the problem of a Lock made as nobody.
    auto lockAsNobody = [](const std::string& folder) {
        int out[2];
        if (pipe(out) != 0) return std::string("pipe");
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            if (setgid(Nobody) != 0 || setuid(Nobody) != 0) _exit(1);
            CFolderLock lock;
            CVirtualClock clock;
            const FolderLockOutcome outcome = lock.Lock(folder, clock);
            const std::string said = std::to_string(int(outcome)) + ":" + lock.Problem();
            if (write(out[1], said.data(), said.size()) < 0) _exit(1);
            _exit(0);
        }
        close(out[1]);
        std::string said;
        char buffer[512];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, size_t(n));
        close(out[0]);
        waitpid(pid, nullptr, 0);
        return said;
    };
    const std::string path = folder_ + "/.lock";
    ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    WriteLockFile("");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(lockAsNobody(folder_), std::to_string(int(FolderLockOutcome::Unavailable)) + ":" + path +
                                         " cannot be used: Permission denied (it belongs to user 0, mode 0644); "
                                         "make it this user's (chown) or remove it (rm '" +
                                         path + "')");

    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    EXPECT_EQ(lockAsNobody(folder_), std::to_string(int(FolderLockOutcome::Unwritable)) + ":");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(lockAsNobody(folder_), std::to_string(int(FolderLockOutcome::Unwritable)) + ":");
}

}  // namespace
