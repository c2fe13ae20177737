// Three production stations side by side: each runs "kestrune-cli /NN" from
// its own update-information file against its own simulated product, and all
// three write one station table that kestrune-monitor reads.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "package/station_table.h"
#include "product_process.h"

namespace {

// The fixture gives the test its own temporary home directory and its own shared memory name,
// passed to every child program through the environment. The test builds a package, starts the
// simulated products and writes the information files before any station runs, because the
// stations work from these. The stations then run concurrently, one thread per child process, and
// leave their exit codes, output files, logs and table records behind. Once all threads are
// joined, the test compares those traces with each other, ending with the monitor's view of the
// same table.
const std::string BuildDir = KESTRUNE_BUILD_DIR;

// Binary mode keeps CR LF and non-ASCII bytes as they are on disk. A file that can't be opened
// reads as an empty string, so a missing output shows up as a failed content check.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// program is started on it.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

int RunShell(const std::string& command)
{
    const int raw = std::system(command.c_str());
    // A shell ended by a signal gives -1, which can't be mistaken for an exit code, as those are 0
    // to 255.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The folder must exist, since directory_iterator throws otherwise; WriteInformation creates it
// for each station. The information file there has no "Error" in its name and so isn't counted.
std::vector<std::string> LogFilesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find("Error") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

class ThreeStations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kestrune-e2e-auto-XXXXXX";
        home_ = mkdtemp(pattern);
        // The process id keeps test processes running at the same time off each other's table.
        table_ = "/kestrune-e2e-auto-" + std::to_string(getpid());
        // Set before the threads start, as changing the environment while other threads read it is
        // a race. Programs started through RunShell inherit it.
        setenv(StationTableNameVariable, table_.c_str(), 1);
        // Removes a table left by an earlier process with the same id, whose records would break
        // the check for untouched stations.
        shm_unlink(table_.c_str());
    }
    void TearDown() override
    {
        shm_unlink(table_.c_str());
        shm_unlink((table_ + ".status").c_str());
        unsetenv(StationTableNameVariable);
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // One package for every station: MAIN (01) and SUB (02), both over Ethernet.
    void BuildPackage(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        std::string image1(4096, '\0');
        std::string image2(2048, '\0');
        // The cast keeps the low byte: i = 36 gives 253 and i = 37 gives 260, stored as 4. As 7
        // and 13 are odd, each block of 256 bytes holds every value once.
        for (size_t i = 0; i < image1.size(); ++i) image1[i] = char(i * 7 + 1);
        for (size_t i = 0; i < image2.size(); ++i) image2[i] = char(i * 13 + 5);
        WriteAll(home_ + "/main.img", image1);
        WriteAll(home_ + "/sub.img", image2);
        WriteAll(home_ + "/package.manifest",
                 "[package]\n"
                 "info_slots = 3\n"
                 "link_flags = 0x3\n"
                 "pv = on\n"
                 "[target]\nid = 1\nname = MAIN\nversion = 01.24\nimage = main.img\nstart = 0x10000\n"
                 "check = 1\nlink_mask = 0x03\nroute = 01\n"
                 "[target]\nid = 2\nname = SUB\nversion = 02.01\nimage = sub.img\nstart = 0x20000\n"
                 "check = 1\nlink_mask = 0x03\nroute = 0102\n");
        ASSERT_EQ(RunShell(BuildDir + "/tools/pack/kestrune-pack build '" + home_ + "/package.manifest' -o '" + folder +
                           "/KPLZ_MDX770RQ_R0040.bin' >/dev/null"),
                  0);
    }

    void WriteInformation(int station, const std::string& address, const std::string& packageFolder)
    {
        char folder[16];
        // Station 1 gives "/01", the same two digits as in the file name below and in the
        // program's argument.
        std::snprintf(folder, sizeof folder, "/%02d", station);
        const std::string stationFolder = home_ + folder;
        std::filesystem::create_directories(stationFolder);
        char name[40];
        std::snprintf(name, sizeof name, "/UpdateInformation%02d.txt", station);
        WriteAll(stationFolder + name, "IPAddress;" + address + "\r\nSkip;OFF\r\nDrive;" + packageFolder + "\r\n");
    }

    std::string home_;
    std::string table_;
};

TEST_F(ThreeStations, EachRecordEndsWithItsResultAndOnlyTheFailureIsLogged)
{
    const std::string packageFolder = home_ + "/pkg";
    BuildPackage(packageFolder);
    const std::array<std::string, 3> addresses = {"127.0.80.1", "127.0.80.2", "127.0.80.3"};

    // Station 2's product refuses every area declaration of MAIN with E8.
    std::array<CProductProcess, 3> products;
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> arguments = {"--address", addresses[i], "--targets", "01,02",
                                              "--target",  "01:check=1", "--target",  "02:check=1"};
        if (i == 1) {
            arguments.push_back("--error");
            arguments.push_back("L:E8:01");
        }
        ASSERT_EQ(products[i].Start(arguments), 1) << products[i].Output();
        WriteInformation(i + 1, addresses[i], packageFolder);
    }

    // Each thread writes only its own element, so no lock is needed; the values may be read only
    // after the joins.
    std::array<int, 3> exits{-1, -1, -1};
    std::vector<std::thread> stations;
    for (int i = 0; i < 3; ++i)
        stations.emplace_back([&, i] {
            // One string serves as the argument and as the path stem: "/01" also gives home_ +
            // "/01.out", which lies beside the station's folder, outside the log search.
            char station[16];
            std::snprintf(station, sizeof station, "/%02d", i + 1);
            // Station 3 is the window program's automatic mode, its links traced and its events as JSON.
            const std::string program = i == 2 ? BuildDir + "/src/app/qt/kestrune --trace '" + home_ +
                                                     "/03.trace' --json "
                                               : BuildDir + "/src/app/cli/kestrune-cli ";
            // The assignment before the command holds for that command alone, so the threads don't
            // touch this process's environment.
            exits[i] = RunShell("KESTRUNE_HOME='" + home_ + "' " + program + station + " >'" + home_ + station +
                                ".out' 2>'" + home_ + station + ".err'");
        });
    // The products are stopped only after the last join, because a running station still needs its
    // product.
    for (std::thread& t : stations) t.join();
    for (CProductProcess& p : products) p.Stop();

    EXPECT_EQ(exits[0], 0) << ReadAll(home_ + "/01.out") << ReadAll(home_ + "/01.err");
    EXPECT_EQ(exits[1], 1) << ReadAll(home_ + "/02.out") << ReadAll(home_ + "/02.err");
    EXPECT_EQ(exits[2], 0) << ReadAll(home_ + "/03.out") << ReadAll(home_ + "/03.err");

    // kestrune /NN takes kestrune-cli's options: every byte of its links, and its events on stdout.
    const std::string trace = ReadAll(home_ + "/03.trace");
    EXPECT_NE(trace.find("RBUPDATE"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_EQ(std::filesystem::status(home_ + "/03.trace").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string events = ReadAll(home_ + "/03.out");
    EXPECT_NE(events.find("\"program\":\"kestrune\""), std::string::npos) << events.substr(0, 400);
    // The size test keeps the unsigned subtraction from wrapping on output shorter than 400 bytes,
    // which would make substr throw.
    EXPECT_NE(events.find("\"result\""), std::string::npos) << events.substr(events.size() > 400 ? events.size() - 400 : 0);

    CStationTable table;
    ASSERT_EQ(table.OpenReadOnly(), 1);
    StationRecord records[StationCount];
    // Records are numbered from 1 but the array from 0. They are copied out, so the checks below
    // still hold after Close.
    for (int i = 0; i < StationCount; ++i) records[i] = table.Record(i + 1).value();
    table.Close();

    EXPECT_EQ(FieldText(records[0].statusText, StatusTextSize), "SUCCESS");
    EXPECT_EQ(FieldText(records[2].statusText, StatusTextSize), "SUCCESS");
    EXPECT_EQ(FieldText(records[1].statusText, StatusTextSize), "ERROR");
    const std::string line = FieldText(records[1].errorText, ErrorTextSize);
    EXPECT_EQ(line, "No[02],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]");
    // Index 3 is station 4. Comparing whole records as bytes catches a stray write in any field of
    // a station that never ran.
    for (int i = 3; i < StationCount; ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&records[i]), sizeof(StationRecord)),
                  std::string(sizeof(StationRecord), '\0'))
            << "station " << i + 1;

    // One log file, at station 2 only, in the log's own format.
    EXPECT_TRUE(LogFilesOf(home_ + "/01").empty());
    EXPECT_TRUE(LogFilesOf(home_ + "/03").empty());
    const std::vector<std::string> logs = LogFilesOf(home_ + "/02");
    // Fatal on a mismatch, because logs[0] is read next.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0], std::regex(R"(\d{14}Error02\.txt)"))) << logs[0];
    const std::string log = ReadAll(home_ + "/02/" + logs[0]);
    // Line 2 carries the progress at the failure; the rest is fixed by the line.
    const std::string progressLabel =
        "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x90\x69\x92\xBB\x8F\xF3\x8B\xB5;";
    const size_t second = log.find("\r\n") + 2;
    const size_t third = log.find("\r\n", second) + 2;
    const std::string progress = log.substr(second + progressLabel.size(), third - 2 - second - progressLabel.size());
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"(-?\d+)"))) << progress;
    EXPECT_EQ(log, "Firmware\x96\xBC;MAIN\r\n" + progressLabel + progress + "\r\n" +
                       "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57;" + line + "\r\n");

    // The monitor shows the same.
    const std::string json = home_ + "/monitor.json";
    // The table outlives the stations and the Close above; it is there until TearDown unlinks it.
    ASSERT_EQ(RunShell(BuildDir + "/tools/monitor/kestrune-monitor --json >'" + json + "'"), 0);
    const std::string shown = ReadAll(json);
    EXPECT_NE(shown.find("{\"station\":1,\"status\":\"SUCCESS\","), std::string::npos) << shown;
    EXPECT_NE(shown.find("{\"station\":3,\"status\":\"SUCCESS\","), std::string::npos) << shown;
    // Caption and progress come from the copied record, so this checks that monitor and table
    // agree, not particular values. The match depends on the key order and on there being no
    // spaces.
    EXPECT_NE(shown.find("\"status\":\"ERROR\",\"caption\":\"" + FieldText(records[1].captionText, CaptionTextSize) +
                         "\",\"progress\":" + std::to_string(ProgressOf(records[1])) + ",\"error\":\"" + line + "\","),
              std::string::npos)
        << shown;
}

}  // namespace
