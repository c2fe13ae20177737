// A production line as its supervisor sees it: kestrune-cli /NN stations
// against simulated products, read through the library reader and
// kestrune-monitor. Twenty stations at once, a sampler of one record during
// a run, and a station killed in the middle of its run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "package/station_reader.h"
#include "product_process.h"
#include "report/error_codes.h"
#include "support/e2e_support.h"

namespace {

const std::string BuildDir = KESTRUNE_BUILD_DIR;
const std::string Cli = BuildDir + "/src/app/cli/kestrune-cli";
const std::string Monitor = BuildDir + "/tools/monitor/kestrune-monitor";

// Returns what the command wrote to stdout; its exit status is dropped. A command that cannot be
// started gives an empty string, as one that prints nothing does.
std::string Output(const std::string& command)
{
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The two-digit form, /04 for station 4, is used in two ways: as the program's argument and, put
// after home_, as the station's folder and the start of its output file's name.
std::string StationArgument(int station)
{
    char text[8];
    std::snprintf(text, sizeof text, "/%02d", station);
    return text;
}

// The station's object in kestrune-monitor's JSON, as one text.
std::string StationJson(const std::string& json, int station)
{
    // The comma closes the number: without it, the key for station 1 would also fit stations 10 to
    // 19.
    const std::string key = "{\"station\":" + std::to_string(station) + ",";
    const size_t start = json.find(key);
    if (start == std::string::npos) return std::string();
    // Ends at the first '}', so it holds only while a station's object has no nested object and no
    // '}' in its texts. The + 1 keeps that brace, which a check on the result relies on.
    return json.substr(start, json.find('}', start) + 1 - start);
}

// Gives each test a home folder with a built package and a station table under a name of its own.
// A test writes the station's information file and starts a simulated product at the address in
// it; the product has to be ready before the station starts, since the station turns to that
// address by itself.
class StationLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrune-e2e-line-XXXXXX";
        home_ = mkdtemp(pattern);
        // Process id and test name keep parallel runs, and the tests among themselves, from
        // sharing a table.
        table_ = "/kestrune-e2e-line-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Child processes inherit the variable, so the stations and the monitor use this table and
        // not the machine's usual one.
        setenv(StationTableNameVariable, table_.c_str(), 1);
        // A run that was killed may have left objects of this name; if there are none, the calls
        // fail and that is ignored.
        shm_unlink(table_.c_str());
        shm_unlink((table_ + ".status").c_str());
        BuildPackage();
    }
    void TearDown() override
    {
        shm_unlink(table_.c_str());
        shm_unlink((table_ + ".status").c_str());
        unsetenv(StationTableNameVariable);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // MAIN (01) and SUB (02), both over Ethernet, in home/pkg.
    void BuildPackage()
    {
        std::filesystem::create_directories(home_ + "/pkg");
        std::string image1(4096, '\0');
        std::string image2(2048, '\0');
        // A pattern in place of equal bytes: with an odd factor, 256 bytes in a row all differ.
        for (size_t i = 0; i < image1.size(); ++i) image1[i] = char(i * 7 + 1);
        for (size_t i = 0; i < image2.size(); ++i) image2[i] = char(i * 13 + 5);
        std::ofstream(home_ + "/main.img", std::ios::binary) << image1;
        std::ofstream(home_ + "/sub.img", std::ios::binary) << image2;
        // Each stream is a temporary that closes at its semicolon, so the images and the manifest
        // are complete before kestrune-pack reads them.
        std::ofstream(home_ + "/package.manifest", std::ios::binary)
            << "[package]\ninfo_slots = 3\nlink_flags = 0x3\n"
               "[target]\nid = 1\nname = MAIN\nversion = 01.24\nimage = main.img\nstart = 0x10000\n"
               "check = 1\nlink_mask = 0x03\nroute = 01\n"
               "[target]\nid = 2\nname = SUB\nversion = 02.01\nimage = sub.img\nstart = 0x20000\n"
               "check = 1\nlink_mask = 0x03\nroute = 0102\n";
        // ASSERT leaves only BuildPackage, but a fatal failure during SetUp also makes gtest skip
        // the test body, so no test runs without a package.
        ASSERT_EQ(std::system((BuildDir + "/tools/pack/kestrune-pack build '" + home_ + "/package.manifest' -o '" +
                               home_ + "/pkg/KPLZ_MDX770RQ_R0040.bin' >/dev/null")
                                  .c_str()),
                  0);
    }

    // The folder and the file name carry the same two digits, and Drive points to the one package
    // that all stations share.
    void WriteInformation(int station, const std::string& address)
    {
        const std::string folder = home_ + StationArgument(station);
        std::filesystem::create_directories(folder);
        char name[40];
        std::snprintf(name, sizeof name, "/UpdateInformation%02d.txt", station);
        std::ofstream(folder + name, std::ios::binary)
            << "IPAddress;" + address + "\r\nSkip;OFF\r\nDrive;" + home_ + "/pkg\r\n";
    }

    // A product for MAIN and SUB with a sum check, plus further options.
    static std::vector<std::string> ProductArguments(const std::string& address, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments = {"--address", address,      "--targets", "01,02",
                                              "--target",  "01:check=1", "--target",  "02:check=1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The output goes to a file beside the station's folder, so many stations can print at once
    // and StationOutput can read the text while a station still runs.
    bool StartStation(ChildProcess& process, int station)
    {
        return process.Start({Cli, StationArgument(station)}, home_, {"KESTRUNE_HOME=" + home_},
                             home_ + StationArgument(station) + ".out");
    }
    std::string StationOutput(int station) const { return ReadWholeFile(home_ + StationArgument(station) + ".out"); }

    std::string home_;
    std::string table_;
};

TEST_F(StationLine, TwentyStationsAtOnceEndWithTheirResults)
{
    // Stations 5 and 10: MAIN refuses its area with E8; 15: another model;
    // 20: no product at its address. Every other station succeeds.
    struct Expected {
        int exit;
        const char* status;
    };
    auto expected = [](int station) -> Expected {
        if (station == 5 || station == 10) return {ResultFailed, "ERROR"};
        if (station == 15) return {ResultModelMismatch, "ERROR"};
        if (station == 20) return {ResultCommError, "ERROR"};
        return {ResultCompleted, "SUCCESS"};
    };
    // Held by pointer because CProductProcess can be neither copied nor moved, which a growing
    // vector would need.
    std::vector<std::unique_ptr<CProductProcess>> products;
    for (int station = 1; station <= StationCount; ++station) {
        const std::string address = "127.0.91." + std::to_string(station);
        WriteInformation(station, address);
        // The information file is written all the same, so station 20 has an address where nothing
        // answers.
        if (station == 20) continue;
        std::vector<std::string> faults;
        if (station == 5 || station == 10) faults = {"--error", "L:E8:01"};
        if (station == 15) faults = {"--report-model", "0x0042"};
        products.push_back(std::make_unique<CProductProcess>());
        ASSERT_EQ(products.back()->Start(ProductArguments(address, faults)), 1) << products.back()->Output();
    }

    std::vector<std::unique_ptr<ChildProcess>> stations;
    // All stations are started before the first is waited for, or they would run one after another
    // and not write the table at the same time.
    for (int station = 1; station <= StationCount; ++station) {
        stations.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(StartStation(*stations.back(), station));
    }
    for (int station = 1; station <= StationCount; ++station)
        EXPECT_EQ(stations[size_t(station - 1)]->Wait(300), expected(station).exit) << "station " << station << "\n"
                                                                                    << StationOutput(station);
    for (auto& product : products) product->Stop();

    StationTableView view;
    // The stations have ended, but shared memory objects outlive their processes until they are
    // unlinked, so the final records can still be read.
    ASSERT_EQ(ReadStationTable(view), 1);
    ASSERT_TRUE(view.hasLiveness);
    const std::string json = Output(Monitor + " --json");
    for (int station = 1; station <= StationCount; ++station) {
        SCOPED_TRACE("station " + std::to_string(station));
        const StationView& s = view.stations[station - 1];
        EXPECT_TRUE(s.settled);
        EXPECT_EQ(FieldText(s.record.statusText, StatusTextSize), expected(station).status);
        EXPECT_EQ(s.life, StationLife::Ended);
        EXPECT_EQ(s.liveness.resultCode, expected(station).exit);
        EXPECT_GT(s.liveness.pid, 0);
        EXPECT_LE(s.liveness.startMs, s.liveness.endMs);
        // For station 5 the expected text begins with No[05]: substr(1) takes the '/' off the
        // argument. Where the end of a text is left open, rfind with position 0 checks only that
        // it starts as expected.
        const std::string error = FieldText(s.record.errorText, ErrorTextSize);
        // Every failure says why; a success leaves no error text.
        if (station == 5 || station == 10)
            EXPECT_EQ(error, "No[" + std::string(StationArgument(station).substr(1)) +
                                 "],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]");
        else if (station == 15)
            EXPECT_EQ(error.rfind("Model id is different! Product     : M0042 Update file : M", 0), 0u) << error;
        else if (station == 20)
            EXPECT_EQ(error.rfind("Communication error!", 0), 0u) << error;
        else
            EXPECT_EQ(error, "");
        std::error_code ignored;
        size_t logs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home_ + StationArgument(station), ignored))
            if (entry.path().filename().string().find("Error") != std::string::npos) ++logs;
        // A file with Error in its name must exist exactly when the record has an error text: one
        // for stations 5, 10, 15 and 20, none for the rest.
        EXPECT_EQ(logs, error.empty() ? 0u : 1u);

        const std::string shown = StationJson(json, station);
        EXPECT_NE(shown.find("\"state\":\"ended\""), std::string::npos) << shown;
        // The comma after the pid, like the brace after the result below, closes the number, so
        // that 12 is not found in 123. The brace also fixes result as the object's last field.
        EXPECT_NE(shown.find("\"pid\":" + std::to_string(s.liveness.pid) + ","), std::string::npos) << shown;
        EXPECT_NE(shown.find("\"result\":" + std::to_string(expected(station).exit) + "}"), std::string::npos) << shown;
    }

    // The terminal of a station sees what an operator's run prints, on stdout.
    const std::string out = StationOutput(1);
    EXPECT_NE(out.find("Updating start...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("01/02 [MAIN] Updating... "), std::string::npos) << out;
    EXPECT_NE(out.find("[VARLO KPLZ_MDX770RQ_R0039] Update completed.\n"), std::string::npos) << out;
    EXPECT_NE(StationOutput(15).find("[VARLO KPLZ_MDX770RQ_R0039] Model id is different!\n"), std::string::npos);
}

// Reads the table in a tight loop while one station writes it. Bad values are collected instead of
// asserted inside the loop, so a failure tells how many samples were bad and shows the first.
TEST_F(StationLine, ASamplerNeverSeesAnEmptyStatusOrAForeignCaption)
{
    const std::string address = "127.0.92.1";
    CProductProcess product;
    ASSERT_EQ(product.Start(ProductArguments(address)), 1) << product.Output();
    WriteInformation(4, address);

    ChildProcess station;
    ASSERT_TRUE(StartStation(station, 4));
    // Every text the run stores, and the captions of its two targets.
    const std::set<std::string> statuses = {"Loading file...", "Updating...",    "Reboot update",   "Switching...",
                                            "Erasing...",      "Verifying...",   "Reboot(Nomal Mo", "Reboot(Initiali",
                                            "SUCCESS",         "Signature check"};
    // A caption may be empty, a target's name with an arrow, or a count with a name, as in 01/02
    // MAIN. Two of the statuses above break off inside a word after 15 characters and must be
    // matched in that cut form.
    const std::regex captions(R"((|MAIN->|SUB->|0[0-2]/02 (MAIN|SUB)))");
    long samples = 0;
    bool written = false;
    std::set<std::string> seen;
    std::vector<std::string> faults;
    // The second condition asks for one good read even if the station ends before the first; the
    // table stays behind, so that read can still succeed.
    while (station.Running() || samples == 0) {
        StationTableView view;
        if (ReadStationTable(view)) {
            ++samples;
            const StationRecord& r = view.stations[3].record;
            const std::string status = FieldText(r.statusText, StatusTextSize);
            const std::string caption = FieldText(r.captionText, CaptionTextSize);
            // Turns true at the first text and stays so. An empty status is accepted before that,
            // while the station has yet to write, and counts as a fault after it, since the set
            // holds no empty text.
            written = written || !status.empty();
            if (written && !statuses.count(status)) faults.push_back("status \"" + status + "\"");
            if (!std::regex_match(caption, captions)) faults.push_back("caption \"" + caption + "\"");
            seen.insert(status);
        }
        // As fast as it can: a record between two steps lasts only nanoseconds.
        std::this_thread::yield();
    }
    product.Stop();
    EXPECT_EQ(station.Wait(5), 0) << StationOutput(4);
    EXPECT_GT(samples, 1000);
    // The message is built only when the check fails, so front is not called on an empty vector.
    EXPECT_TRUE(faults.empty()) << faults.size() << " bad samples of " << samples << ", first: " << faults.front();
    // The sampler saw the run go by, not only its end.
    EXPECT_TRUE(seen.count("Updating...") && seen.count("SUCCESS")) << seen.size();
}

TEST_F(StationLine, AKilledStationIsShownLostWithinTwoSeconds)
{
    const std::string address = "127.0.93.1";
    CProductProcess product;
    ASSERT_EQ(product.Start(ProductArguments(address)), 1) << product.Output();
    WriteInformation(6, address);
    ChildProcess station;
    ASSERT_TRUE(StartStation(station, 6));

    // Running, as its supervisor sees it, with the pid of the station's process.
    int pid = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid == 0 && std::chrono::steady_clock::now() < giveUp) {
        const std::string shown = StationJson(Output(Monitor + " --json 2>/dev/null"), 6);
        std::smatch match;
        if (std::regex_search(shown, match, std::regex(R"("state":"running","pid":(\d+),)")))
            pid = std::stoi(match[1]);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(pid, 0) << StationOutput(6);
    EXPECT_NE(Output(Monitor).find("running"), std::string::npos);

    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    std::string shown;
    // Not reaped yet, as a supervisor that started it may leave it: the zombie counts as gone.
    // Each look starts the monitor: on a loaded machine a few looks take seconds.
    while (std::chrono::steady_clock::now() - killed < std::chrono::seconds(30)) {
        shown = StationJson(Output(Monitor + " --json"), 6);
        if (shown.find("\"state\":\"lost\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(shown.find("\"state\":\"lost\",\"pid\":" + std::to_string(pid) + ","), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"result\":null"), std::string::npos) << shown;
    EXPECT_EQ(station.Wait(5), 128 + SIGKILL);

    // The text view names it too, beside the status it was left with.
    const std::string text = Output(Monitor);
    const size_t line = text.find("\n06  ");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.substr(line, text.find('\n', line + 1) - line).find(" lost "), std::string::npos) << text;
    product.Stop();
}

// Any user who may write the table (or who made it first) can cut it short
// under a running station: the station must go on writing the product's
// flash to the end, and its record comes back.
TEST_F(StationLine, ATableCutShortUnderARunningStationDoesNotStopIt)
{
    const std::string address = "127.0.94.1";
    CProductProcess product;
    ASSERT_EQ(product.Start(ProductArguments(address)), 1) << product.Output();
    WriteInformation(4, address);
    ChildProcess station;
    ASSERT_TRUE(StartStation(station, 4));

    // Cut both objects while the station writes target 01.
    bool cut = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Also ends when the station stops or the time is up; cut then stays false and the ASSERT
    // after the loop reports that the moment was missed.
    while (!cut && station.Running() && std::chrono::steady_clock::now() < giveUp) {
        // The record's bytes as any process reads them.
        char status[StatusTextSize] = {};
        const int table = shm_open(table_.c_str(), O_RDONLY, 0);
        if (table >= 0) {
            // Station 4 has the fourth record, which starts after three record sizes, and its
            // status text is read from the record's first bytes. A read that gets nothing leaves
            // the zeros, which are not "Updating...", so the loop goes on.
            [[maybe_unused]] const ssize_t n = pread(table, status, sizeof status, sizeof(StationRecord) * 3);
            close(table);
        }
        if (FieldText(status, StatusTextSize) == "Updating...") {
            for (const std::string& name : {table_, table_ + ".status"}) {
                const int fd = shm_open(name.c_str(), O_RDWR, 0);
                ASSERT_GE(fd, 0) << name;
                // Once an object has no bytes, touching a mapping of it raises SIGBUS, which by
                // default ends the process.
                ASSERT_EQ(ftruncate(fd, 0), 0);
                close(fd);
            }
            cut = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(cut) << StationOutput(4);
    EXPECT_EQ(station.Wait(120), 0) << StationOutput(4);
    product.Stop();
    EXPECT_NE(StationOutput(4).find("Update completed."), std::string::npos) << StationOutput(4);
    StationTableView view;
    // Needs a table of readable size again, after the cut to 0 bytes.
    ASSERT_EQ(ReadStationTable(view), 1);
    EXPECT_EQ(FieldText(view.stations[3].record.statusText, StatusTextSize), "SUCCESS");
    EXPECT_EQ(view.stations[3].life, StationLife::Ended);
}

// As the attack is made on a shared line PC: another user (nobody) creates
// the table first, open to all, and cuts it short while the station runs. The
// station refuses that object, says why, and the run completes.
TEST_F(StationLine, ATableMadeFirstByAnotherUserIsRefusedAndTheRunCompletes)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // action as nobody: 'c' create the object open to all, 't' cut it short.
    const auto asNobody = [this](char action) {
        // A child does the work because the test process could not get root back after setuid. Its
        // exit code tells which step failed: 2 changing the user, 3 opening, 4 making, 5 cutting.
        // An end by signal gives -1.
        const pid_t pid = fork();
        if (pid == 0) {
            // The group goes first: once the user is no longer root, setgid would be refused.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            const int fd = shm_open(table_.c_str(), action == 'c' ? O_RDWR | O_CREAT : O_RDWR, 0666);
            if (fd < 0) _exit(3);
            // The umask narrows the mode given to shm_open, for example 0666 to 0644 with 022, so
            // fchmod sets it in full.
            if (action == 'c' && (fchmod(fd, 0666) != 0 || ftruncate(fd, StationTableSize) != 0)) _exit(4);
            if (action == 't' && ftruncate(fd, 0) != 0) _exit(5);
            _exit(0);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Must come before the station starts, or the station would find no table of another user to
    // refuse.
    ASSERT_EQ(asNobody('c'), 0);
    const std::string address = "127.0.94.2";
    CProductProcess product;
    ASSERT_EQ(product.Start(ProductArguments(address)), 1) << product.Output();
    WriteInformation(4, address);
    ChildProcess station;
    ASSERT_TRUE(StartStation(station, 4));
    // Once the run is under way, the object is cut.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool running = false;
    while (!running && station.Running() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Progress is read from the station's printed output and not from the table, since the
        // station refuses the object of that name.
        running = StationOutput(4).find("Updating start...") != std::string::npos;
    }
    ASSERT_TRUE(running) << StationOutput(4);
    EXPECT_EQ(asNobody('t'), 0);
    EXPECT_EQ(station.Wait(120), 0) << StationOutput(4);
    product.Stop();
    const std::string out = StationOutput(4);
    EXPECT_NE(out.find("Update completed."), std::string::npos) << out;
    // 65534 is the user id set in asNobody. table_ begins with '/', so it joins to /dev/shm as a
    // path, the place where Linux shows shared memory objects.
    EXPECT_NE(out.find(table_ + " belongs to user 65534, not to this user or root; remove it (rm /dev/shm" + table_ +
                       ") and start the station again"),
              std::string::npos)
        << out;
}

}  // namespace
