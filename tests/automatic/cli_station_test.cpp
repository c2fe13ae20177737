#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "automatic/station_fixture.h"

namespace {

const std::string Cli = std::string(KESTRUNE_BUILD_DIR) + "/src/app/cli/kestrune-cli";

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliStation : public StationFixture {
protected:
    CliRun Run(const std::string& argument)
    {
        const std::string errPath = home_ + "/stderr.txt";
        const std::string command = Cli + " '" + argument + "' 2>" + errPath;
        CliRun run;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return run;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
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
                       "[VARLO KPLZ_MDX770RQ_R0039] File reading error!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(FieldText(Record(1).statusText, StatusTextSize), "ERROR");
    EXPECT_EQ(LogFiles(1).size(), 1u);
}

}  // namespace
