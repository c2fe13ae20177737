/*
 * Runs the kestrune-cli program as a child process with one station argument and checks its exit
 * code and console text, and in most cases also what the run left in the station table and the
 * station folder. Run starts the program through a shell, reads stdout from a pipe and stderr from
 * a file, and returns both in a CliRun. Files that a case needs must be on disk before Run is
 * called, because the program has ended by the time it returns. The parameterised cases write HOME
 * for the program folder, whose path is known only at run time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "automatic/station_fixture.h"

namespace {

const std::string Cli = std::string(KESTRUNE_BUILD_DIR) + "/src/app/cli/kestrune-cli";

struct CliRun {
    // Stays -1 when the program could not be started or was ended by a signal; no exit code equals
    // it, since those run from 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

class CliStation : public StationFixture {
protected:
    CliRun Run(const std::string& argument)
    {
        const std::string errPath = home_ + "/stderr.txt";
        // popen hands back stdout only, so stderr goes to a file of its own; that lets a test
        // require one stream to be empty.
        const std::string command = Cli + " '" + argument + "' 2>" + errPath;
        CliRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        // pclose waits for the command to end, so the stderr file is complete when it is read
        // below.
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadFile(errPath);
        return run;
    }
};

TEST_F(CliStation, StationOutsideOneToTwentyRefusedWithoutTheTable)
{
    for (const char* argument : {"/21", "/99", "/-1"}) {
        SCOPED_TRACE(argument);
        const CliRun run = Run(argument);
        EXPECT_NE(run.status, 0);
        // The two streams are joined before the search, so the refusal may come on either of them.
        EXPECT_NE((run.out + run.err).find("Station number out of range! (Use /01 to /20.)"), std::string::npos)
            << run.out << run.err;
        EXPECT_FALSE(TableExists());
    }
}

TEST_F(CliStation, MissingInformationFileEndsWithFileReadingError)
{
    std::filesystem::create_directories(StationFolder(1));
    const CliRun run = Run("/01");
    EXPECT_EQ(run.status, 2);
    // Status lines, boxes and the result on stdout, as --help says.
    EXPECT_EQ(run.out, "Loading of update info file...\n"
                       "[VARLO KPLZ_MDX770RQ_R0039] Processing error of Open update info file!\n"
                       "[VARLO KPLZ_MDX770RQ_R0039] File reading error!\n"
                       "[VARLO KPLZ_MDX770RQ_R0039] Update information file reading error!\n" +
                           StationFolder(1) + "/UpdateInformation01.txt: No such file or directory\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FieldText(Record(1).statusText, StatusTextSize), "ERROR");
    EXPECT_EQ(LogFiles(1).size(), 1u);
}

// What the record and the log say, the console says too, with the path and
// the system's reason or the line at fault.
struct ConsoleCase {
    const char* name;
    const char* information;  // UpdateInformation02.txt; nullptr: no station folder at all
    const char* record;       // the record's error text
    const char* console;      // on the console after it (HOME: the program folder)
};

class StationConsole : public CliStation, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(StationConsole, SaysWhatTheRecordSaysAndWhy)
{
    const ConsoleCase& c = GetParam();
    auto expanded = [&](std::string text) {
        // Each search starts again at the front of the text, so home_ must not itself contain
        // HOME, or the loop would not end.
        for (size_t at; (at = text.find("HOME")) != std::string::npos;) text.replace(at, 4, home_);
        return text;
    };
    if (c.information) WriteFile(StationFolder(2) + "/UpdateInformation02.txt", expanded(c.information));
    const CliRun run = Run("/02");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(FieldText(Record(2).errorText, ErrorTextSize), c.record);
    EXPECT_NE(run.out.find(expanded(c.console)), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StationConsole,
    ::testing::Values(
        ConsoleCase{"NoPackageFolder", "IPAddress;127.0.99.1\r\nSkip;OFF\r\nDrive;HOME/nodrive\r\n",
                    "Update file is not found!",
                    "] Update file is not found!\nthe package folder HOME/nodrive/ (Drive) cannot be read: No such "
                    "file or directory\n"},
        ConsoleCase{"LineThatDoesNotRead", "IPAddress;127.0.99.1\r\nSkip;OFF\r\nDrivex;/tmp\r\n",
                    "Update information file reading error!",
                    "] Update information file reading error!\nHOME/02/UpdateInformation02.txt: it holds 2 lines of "
                    "IPAddress;, Skip; and Drive;, not exactly one of each: line 3 \"Drivex;/tmp\" is not one of "
                    "IPAddress;, Skip; and Drive;\n"},
        ConsoleCase{"NoStationFolder", nullptr, "Update information file reading error!",
                    "[Error] It failed in opening of log file.\nHOME/02/"}),
    [](const ::testing::TestParamInfo<ConsoleCase>& p) { return std::string(p.param.name); });

}  // namespace
