// kestrune-cli.exe /NN under Wine, as a Windows production line runs it: the
// station folder beside the program, the record in the named mapping
// "UpdateInformation" read by another Windows program and by
// kestrune-monitor.exe, a second process on the station refused, and the
// Shift_JIS error log of a failed station.
#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "e2e_windows/windows_build.h"
#include "e2e_windows/windows_installation.h"
#include "report/error_codes.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

class WindowsStation : public WindowsInstallation {
protected:
    // C:\Tools\NN\UpdateInformationNN.txt naming the product and C:\Pkg.
    void WriteInformation(const std::string& station, const std::string& address)
    {
        fs::create_directories(Tools(station));
        const std::string text = "IPAddress;" + address + "\r\nSkip;OFF\r\nDrive;C:\\Pkg\r\n";
        ASSERT_TRUE(WriteBytes(Tools(station + "/UpdateInformation" + station + ".txt"),
                               std::vector<uint8_t>(text.begin(), text.end())));
        fs::create_directories(wine.DriveC() + "/Pkg");
    }
    // A two-target package in C:\Pkg and the station's file naming it and the product.
    void PrepareStation(const std::string& station, const std::string& address, uint32_t seed)
    {
        BuildTwoTargetPackage(seed);
        WriteInformation(station, address);
        fs::copy_file(home.File("package.bin"), wine.DriveC() + "/Pkg/KPLZ_MDX770RQ_R0040.bin");
    }
};

TEST_F(WindowsStation, RecordIsReadByNameWhileASecondProcessIsRefused)
{
    PrepareStation("05", "127.0.29.5", 51);
    ASSERT_TRUE(product.Start(home, "127.0.29.5", TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));

    // The line controller: waits for the mapping, follows record 05 to its end.
    ChildProcess reader;
    ASSERT_TRUE(wine.StartProgram(reader, WindowsTestTool("station-table-reader"), {"5", "SUCCESS", "120"},
                                  wine.Tools(), home.File("reader.txt")));
    ChildProcess station;
    ASSERT_TRUE(Start(station, "kestrune-cli", {"/05"}, "station"));
    ASSERT_TRUE(WaitForFileText(home.File("reader.txt"), "seen \"", 120)) << ReadWholeFile(home.File("station.txt"));

    const CliResult second = Run("kestrune-cli", {"/05"}, "second", 120);
    EXPECT_EQ(second.status, 3) << second.output;
    EXPECT_THAT(second.output, HasSubstr("The station folder C:\\Tools\\05 is in use by process "));

    EXPECT_EQ(station.Wait(300), 0) << ReadWholeFile(home.File("station.txt"));
    ASSERT_TRUE(WaitForFileText(home.File("reader.txt"), "holding", 60)) << ReadWholeFile(home.File("reader.txt"));
    const std::string seen = ReadWholeFile(home.File("reader.txt"));
    EXPECT_THAT(seen, HasSubstr("seen \"Updating...\""));
    const std::vector<std::string> record = LinesWith(seen, "05 status=");
    ASSERT_EQ(record.size(), 1u) << seen;
    EXPECT_THAT(record[0], MatchesRegex("05 status=\"SUCCESS\" caption=\"[^\"]*\" progress=[0-9]+ error=\"\"\r"));
    // Every other record stays empty.
    EXPECT_THAT(seen, HasSubstr("04 status=\"\" caption=\"\" progress=0 error=\"\"\r\n"));
    EXPECT_THAT(seen, HasSubstr("20 status=\"\" caption=\"\" progress=0 error=\"\"\r\n"));

    // kestrune-monitor.exe opens the same mapping while the reader holds it.
    const CliResult monitor = Run("kestrune-monitor", {"--json"}, "monitor", 120);
    EXPECT_EQ(monitor.status, 0) << monitor.output;
    EXPECT_THAT(monitor.output, HasSubstr("{\"station\":5,\"status\":\"SUCCESS\",")) << monitor.output;
    reader.Stop();
    product.Stop();
    // The product was written through the station's own work folder.
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), MainImage());
    EXPECT_TRUE(fs::is_directory(Tools("05/Work")));
}

TEST_F(WindowsStation, FailedStationWritesItsShiftJisLogBesideTheProgram)
{
    // C:\Pkg holds no package: E2, before any connection.
    WriteInformation("06", "127.0.29.6");
    const CliResult run = Cli("/06");
    // As on Linux: a file reading error.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("File reading error!"));
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(Tools("06")))
        if (entry.path().filename().string().find("Error06.txt") != std::string::npos) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u) << run.output;
    EXPECT_THAT(logs[0].filename().string(), MatchesRegex("[0-9]{14}Error06\\.txt"));
    // Firmware名, アップデート進捗状況 and エラーメッセージ in code page 932.
    const std::string expected =
        "Firmware\x96\xbc;ID:01\r\n"
        "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67\x90\x69\x92\xbb\x8f\xf3\x8b\xb5;0\r\n"
        "\x83\x47\x83\x89\x81\x5b\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57;Update file is not found!\r\n";
    EXPECT_EQ(ReadWholeFile(logs[0].string()), expected);
}

// A Windows mapping goes with its last handle: a monitor that watches holds
// the table, so the result of a station that has ended stays readable.
TEST_F(WindowsStation, WatchingMonitorKeepsTheResultOfAStationThatEnded)
{
    // No product at the address: the station ends at once with its failure.
    PrepareStation("08", "127.0.29.8", 53);

    // Started before any station, it finds the table: it made it.
    ChildProcess watch;
    ASSERT_TRUE(Start(watch, "kestrune-monitor", {"--watch", "--json"}, "watch"));
    ASSERT_TRUE(WaitForFileText(home.File("watch.txt"), "{\"station\":8,", 120))
        << ReadWholeFile(home.File("watch.txt"));
    const CliResult station = Run("kestrune-cli", {"/08"}, "station");
    EXPECT_EQ(station.status, ResultCommError) << station.output;

    const CliResult after = Run("kestrune-monitor", {"--json"}, "after", 120);
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_THAT(after.output, HasSubstr("{\"station\":8,\"status\":\"ERROR\",")) << after.output;
    ASSERT_TRUE(watch.Signal(SIGINT));
    EXPECT_EQ(watch.Wait(60), 0);
    EXPECT_THAT(ReadWholeFile(home.File("watch.txt")), Not(HasSubstr("does not exist yet")));
}

// Another program's mapping of the table's name, too small for the table:
// the station says so once, with its size and the mend, and runs on without
// a record; the monitor names the size too.
TEST_F(WindowsStation, MappingTooSmallForTheTableIsRefusedOnceWithItsSize)
{
    PrepareStation("09", "127.0.29.9", 54);
    ChildProcess holder;
    ASSERT_TRUE(wine.StartProgram(holder, WindowsTestTool("mapping-holder"), {"UpdateInformation", "4096", "300"},
                                  wine.Tools(), home.File("holder.txt")));
    ASSERT_TRUE(WaitForFileText(home.File("holder.txt"), "holding", 120)) << ReadWholeFile(home.File("holder.txt"));

    // No product at the address: the run fails, after its steps have each tried the table.
    const CliResult station = Run("kestrune-cli", {"/09"}, "station");
    EXPECT_EQ(station.status, ResultCommError) << station.output;
    const std::string refusal =
        "the mapping UpdateInformation is 4096 bytes, not 11280 (another program's); end the program that holds it";
    EXPECT_THAT(station.output, HasSubstr(refusal));
    size_t said = 0;
    for (size_t at = station.output.find("(CreateFileMapping)"); at != std::string::npos;
         at = station.output.find("(CreateFileMapping)", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << station.output;

    const CliResult monitor = Run("kestrune-monitor", {"--json"}, "monitor", 120);
    EXPECT_EQ(monitor.status, 1) << monitor.output;
    EXPECT_THAT(monitor.output, HasSubstr("station table refused: " + refusal));
    holder.Stop();
}

}  // namespace
