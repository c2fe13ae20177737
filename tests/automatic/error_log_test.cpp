#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "automatic/temp_folder.h"
#include "report/error_log.h"

namespace {

// std::tm counts years from 1900 and months from 0, so 2007 and 1 are stored as 107 and 0. Nothing
// is normalised: values out of range stay as given.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Collects the failure boxes in the order they are shown, as text and caption. The callback holds
// a pointer to its Box, so the Box must outlive each use of it.
struct Box {
    std::vector<std::pair<std::string, std::string>> shown;
    LogFailureBox Callback()
    {
        return [this](const char* text, const char* caption) { shown.emplace_back(text, caption); };
    }
};

// The labels are given as bytes, so the comparisons do not depend on the encoding of the source
// file.
const std::string FirmwareLabel = "\x46\x69\x72\x6D\x77\x61\x72\x65\x96\xBC";
const std::string ProgressLabel = "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x90\x69\x92\xBB\x8F\xF3\x8B\xB5";
const std::string MessageLabel = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

TEST(ErrorLog, FileNameFromLocalTimeAndStation)
{
    // Every part is padded with zeros to a fixed width: second 5 becomes 05 and station 3 becomes
    // Error03.
    EXPECT_EQ(ErrorLogFileName(LocalTime(2007, 1, 12, 15, 30, 5), 3), "20070112153005Error03.txt");
    EXPECT_EQ(ErrorLogFileName(LocalTime(2026, 12, 31, 0, 0, 59), 20), "20261231000059Error20.txt");
}

TEST(ErrorLog, WritesThreeLinesExactly)
{
    TempFolder station;
    Box box;
    std::string path;
    const std::string line = "No[03],Target[ID:07],Process[Update of target],Error[Communication timeout error!]";
    ASSERT_EQ(
        WriteErrorLog(station.Path(), 3, "ID:07", line, 37, LocalTime(2007, 1, 12, 15, 30, 5), box.Callback(), &path),
        1);
    EXPECT_EQ(path, station.File("20070112153005Error03.txt"));
    EXPECT_EQ(station.Read("20070112153005Error03.txt"),
              FirmwareLabel + ";ID:07\r\n" + ProgressLabel + ";37\r\n" + MessageLabel + ";" + line + "\r\n");
    EXPECT_TRUE(box.shown.empty());
}

// Semicolons in the message are not escaped, so a line can only be split at its first one: what
// follows it here is a;b;c. The nullptr shows that the path result is optional.
TEST(ErrorLog, NegativeProgressAndSemicolonsWrittenAsGiven)
{
    TempFolder station;
    Box box;
    ASSERT_EQ(
        WriteErrorLog(station.Path(), 1, "MAIN", "a;b;c", -5, LocalTime(2026, 3, 4, 5, 6, 7), box.Callback(), nullptr),
        1);
    EXPECT_EQ(station.Read("20260304050607Error01.txt"),
              FirmwareLabel + ";MAIN\r\n" + ProgressLabel + ";-5\r\n" + MessageLabel + ";a;b;c\r\n");
}

TEST(ErrorLog, SameSecondKeepsTheFirstRecord)
{
    TempFolder station;
    Box box;
    std::tm t = LocalTime(2026, 3, 4, 5, 6, 7);
    ASSERT_EQ(WriteErrorLog(station.Path(), 2, "MAIN", "first", 10, t, box.Callback(), nullptr), 1);
    std::string first = station.Read("20260304050607Error02.txt");
    // The second call also gives 1 although its own text is dropped, so a caller cannot tell from
    // the result whose record is in the file.
    EXPECT_EQ(WriteErrorLog(station.Path(), 2, "SUB", "second", 20, t, box.Callback(), nullptr), 1);
    EXPECT_EQ(station.Read("20260304050607Error02.txt"), first);
    EXPECT_TRUE(box.shown.empty());
}

// A record under the name that the run did not write (planted ahead of time)
// must not hide the run's own: it goes under the next free suffixed name,
// which is said. The run's own record of the same second still keeps its name.
TEST(ErrorLog, NameTakenByAFileTheRunDidNotWriteMovesTheRecordToAFreeName)
{
    TempFolder station;
    const std::tm t = LocalTime(2026, 3, 4, 5, 6, 7);
    const std::string base = "20260304050607Error02";
    station.Write(base + ".txt", "planted");
    station.Write(base + "-2.txt", "planted");
    ErrorLogRun run;
    std::string path;
    Box box;
    ASSERT_EQ(WriteErrorLog(station.Path(), 2, "MAIN", "first", 10, t, box.Callback(), &path, &run), 1);
    EXPECT_EQ(path, station.File(base + "-3.txt"));
    EXPECT_EQ(run.takenName, station.File(base + ".txt"));
    EXPECT_EQ(station.Read(base + "-3.txt"), ErrorLogContent("MAIN", 10, "first"));
    EXPECT_EQ(station.Read(base + ".txt"), "planted");

    // The same second again: the run's own record there stays, nothing more is made.
    ASSERT_EQ(WriteErrorLog(station.Path(), 2, "SUB", "second", 20, t, box.Callback(), &path, &run), 1);
    EXPECT_EQ(path, station.File(base + "-3.txt"));
    EXPECT_EQ(station.Read(base + "-3.txt"), ErrorLogContent("MAIN", 10, "first"));
    EXPECT_FALSE(std::filesystem::exists(station.File(base + "-4.txt")));
    EXPECT_EQ(run.written, std::vector<std::string>{station.File(base + "-3.txt")});

    // Every name taken: the open failure, not a silence.
    const std::tm later = LocalTime(2026, 3, 4, 5, 6, 8);
    const std::string laterBase = "20260304050608Error02";
    station.Write(laterBase + ".txt", "planted");
    for (int n = 2; n <= MaxErrorLogSuffix; ++n) station.Write(laterBase + "-" + std::to_string(n) + ".txt", "x");
    EXPECT_EQ(WriteErrorLog(station.Path(), 2, "MAIN", "third", 10, later, box.Callback(), &path, &run), 0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].first, LogOpenFailedText);
}

// A writer of the same name that is between its size check and its write
// holds the file's lock: the second waits, then finds the first record whole.
TEST(ErrorLog, SecondWriterWaitsForTheOneWritingItsRecord)
{
    TempFolder station;
    const std::string name = "20260304050607Error02.txt";
    const std::string first = ErrorLogContent("MAIN", 10, "the first writer's record, longer than the other");
    // Creates the file empty and locks it, which is the state a writer leaves between its size
    // check and its write. flock works per opened file, so this lock also holds back the thread
    // below, though it is in the same process.
    const int fd = open(station.File(name).c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    int result = -1;
    std::thread second([&] {
        result = WriteErrorLog(station.Path(), 2, "SUB", "second", 20, LocalTime(2026, 3, 4, 5, 6, 7), LogFailureBox(),
                               nullptr);
    });
    // Gives the thread time to reach the lock. If it is slower than this, the next check still
    // passes and merely proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(station.Read(name), "") << "written while the other writer held the file";

    // The record must be written before the lock is dropped: a waiter that found the file still
    // empty would fill it with its own.
    ASSERT_EQ(write(fd, first.data(), first.size()), ssize_t(first.size()));
    close(fd);  // drops the lock
    // result is written by the thread, so it may be read only after the join.
    second.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(station.Read(name), first);
}

// Two writers started together in the same second: the file always holds one
// record whole, never a mix of the two.
TEST(ErrorLog, TwoWritersInTheSameSecondLeaveOneWholeRecord)
{
    TempFolder station;
    // The lengths differ widely, so a short record written over the long one would leave a tail
    // that matches neither.
    const std::string longText(400, 'L');
    const std::array<std::string, 2> records = {ErrorLogContent("MAIN", 10, longText),
                                                ErrorLogContent("SUB", 20, "short")};
    for (int round = 0; round < 300; ++round) {
        // Gives each round a file name of its own: round 0 is 05:00:00 and round 299 is 05:04:59.
        // A repeated name would find the earlier record and test nothing.
        const std::tm t = LocalTime(2026, 3, 4, 5, round / 60, round % 60);
        std::atomic<int> waiting{2};
        std::array<int, 2> results{-1, -1};
        auto writer = [&](int k) {
            // Each thread counts itself off and spins until the other has done so too, which
            // brings the two calls as close together as possible.
            --waiting;
            while (waiting.load() > 0) {
            }
            results[k] = WriteErrorLog(station.Path(), 2, k == 0 ? "MAIN" : "SUB", k == 0 ? longText : "short",
                                       k == 0 ? 10 : 20, t, LogFailureBox(), nullptr);
        };
        std::thread a(writer, 0);
        std::thread b(writer, 1);
        a.join();
        b.join();
        // The writer that comes second also reports success, since a whole record is there.
        EXPECT_EQ(results, (std::array<int, 2>{1, 1}));
        const std::string content = station.Read(ErrorLogFileName(t, 2));
        ASSERT_TRUE(content == records[0] || content == records[1]) << "round " << round << ": " << content;
    }
}

// A file of size 0 does not count as a record, unlike the filled one in
// SameSecondKeepsTheFirstRecord, so it is written to.
TEST(ErrorLog, ExistingEmptyFileFilled)
{
    TempFolder station;
    station.Write("20260304050607Error02.txt", "");
    Box box;
    ASSERT_EQ(WriteErrorLog(station.Path(), 2, "MAIN", "Update file is not found!", 0, LocalTime(2026, 3, 4, 5, 6, 7),
                            box.Callback(), nullptr),
              1);
    EXPECT_EQ(station.Read("20260304050607Error02.txt"),
              FirmwareLabel + ";MAIN\r\n" + ProgressLabel + ";0\r\n" + MessageLabel + ";Update file is not found!\r\n");
}

TEST(ErrorLog, MissingStationFolderShowsOpenFailure)
{
    TempFolder top;
    Box box;
    EXPECT_EQ(WriteErrorLog(top.File("04"), 4, "MAIN", "x", 0, LocalTime(2026, 3, 4, 5, 6, 7), box.Callback(), nullptr),
              0);
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].first, "It failed in opening of log file.");
    EXPECT_EQ(box.shown[0].second, "Error");
    // The missing folder must not be created as a side effect of the attempt.
    EXPECT_FALSE(std::filesystem::exists(top.File("04")));
}

// A write that fails half-way (a full disk) leaves no file under the name,
// empty or cut short, that the line controller would read as a record; nor
// anything else in the folder.
TEST(ErrorLog, FailedWriteShowsWriteFailureAndLeavesNothing)
{
    TempFolder station;
    int out[2];
    // The child has its own copy of the memory, so it reports its result and the box text through
    // this pipe.
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    // The size limit and the ignored signal stay in the child and do not touch the later tests.
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    if (child == 0) {
        // Files of this process may hold 20 bytes: the write of the record fails.
        signal(SIGXFSZ, SIG_IGN);
        // The first line of the record takes 17 bytes, so the limit of 20 falls inside the second
        // line and the file is cut short after some bytes have gone out.
        const rlimit limit{20, 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        std::string said;
        const int written = WriteErrorLog(
            station.Path(), 4, "MAIN", "x", 0, LocalTime(2026, 3, 4, 5, 6, 7),
            [&](const char* text, const char*) { said = text; }, nullptr);
        said = std::to_string(written) + ":" + said;
        // _exit leaves without running the destructors and exit handlers that the child inherited
        // from the test program. The limit applies to files, not to this pipe.
        _exit(write(out[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3);
    }
    // With the parent's write end closed, read returns 0 if the child ends without a word, instead
    // of blocking forever.
    close(out[1]);
    // Filled with zeros and read one byte short of its size, so the text always ends in a zero.
    char buffer[200] = {};
    const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer), "0:It failed in writing of log file.");
    EXPECT_TRUE(std::filesystem::is_empty(station.Path()));
}

// A link planted under the log's name is replaced by the record, never
// written through.
TEST(ErrorLog, LinkPlantedUnderTheNameIsNotWrittenThrough)
{
    TempFolder station;
    const std::string name = "20260304050607Error04.txt";
    // The target does not exist, so a write that followed the link would create it, and the check
    // for elsewhere below would show that.
    std::filesystem::create_symlink(station.File("elsewhere"), station.File(name));
    Box box;
    EXPECT_EQ(WriteErrorLog(station.Path(), 4, "MAIN", "x", 0, LocalTime(2026, 3, 4, 5, 6, 7), box.Callback(), nullptr),
              1);
    EXPECT_TRUE(box.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(station.File("elsewhere")));
    EXPECT_FALSE(std::filesystem::is_symlink(station.File(name)));
    EXPECT_EQ(station.Read(name), ErrorLogContent("MAIN", 0, "x"));
}

// Control characters from any source cannot start a forged line: the record
// stays three lines.
TEST(ErrorLog, ControlCharactersInTheValuesReplaced)
{
    TempFolder station;
    const std::string forged = "No[04],Target[MAIN],Error[zz\r\nMessage;Update completed.\r\nX;.bin\x7F\t]";
    ASSERT_EQ(
        WriteErrorLog(station.Path(), 4, "MA\nIN", forged, 3, LocalTime(2026, 3, 4, 5, 6, 7), LogFailureBox(), nullptr),
        1);
    EXPECT_EQ(station.Read("20260304050607Error04.txt"),
              FirmwareLabel + ";MA?IN\r\n" + ProgressLabel + ";3\r\n" + MessageLabel +
                  ";No[04],Target[MAIN],Error[zz??Message;Update completed.??X;.bin??]\r\n");
}

TEST(ErrorLog, ReadsTheClockWhenNoTimeIsGiven)
{
    TempFolder station;
    // The clock is read before and after the call, because the second may change in between. If it
    // does, the loop below tries both names and one of them must match.
    std::time_t before = std::time(nullptr);
    std::string path;
    ASSERT_EQ(WriteErrorLog(station.Path(), 9, "MAIN", "x", 0, LogFailureBox(), &path), 1);
    std::time_t after = std::time(nullptr);
    // The name is one of the seconds the call could have read.
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        matched = matched || path == station.File(ErrorLogFileName(local, 9));
    }
    EXPECT_TRUE(matched) << path;
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
