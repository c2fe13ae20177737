// The run history of the real kestrune-cli against kestrune-sim: an update
// leaves its record with every target, a check one of its own, and a run
// killed with SIGKILL a record that says it did not end, and a second
// process refused on its work folder a record of the refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "support/e2e_support.h"
#include "support/manifests.h"

using Json = nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Only the [package] section is written here; the target rows are appended from the shared
// MainAndSubRows, so a change there also reaches the target expectations below.
const std::string Manifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3

)") + MainAndSubRows;

// Each test gets a fresh fixture, so its history starts from its own home and holds just the runs
// the test makes. SetUp builds package.bin there from two images of known size, 3000 and 2000
// bytes.
class HistoryRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), PatternBytes(3000, 1)));
        ASSERT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(2000, 2)));
        ASSERT_TRUE(BuildPackage(home, Manifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    void StartProduct(const std::string& address)
    {
        ASSERT_TRUE(product.Start(home, address,
                                  {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=2",
                                   "--erase-ms", "0"}))
            << ReadWholeFile(home.File("sim.txt"));
    }

    // The history's runs, newest first, as kestrune-cli --json prints them.
    std::vector<Json> Runs()
    {
        // The listing is itself a kestrune-cli command, yet the tests count exactly two runs
        // afterwards: reading the history must not add a record.
        const CliResult listed = RunCli(home, "--json history");
        EXPECT_EQ(listed.status, 0) << listed.output;
        std::vector<Json> runs;
        std::istringstream lines(listed.output);
        // One JSON object is expected per line. A line that does not parse throws and fails the
        // test; empty output gives an empty vector, which the callers' size assertions catch
        // before they index it.
        for (std::string line; std::getline(lines, line);) runs.push_back(Json::parse(line));
        return runs;
    }

    // Declared before product, so it is destroyed after it and the simulator's home object
    // outlives the simulator.
    TestHome home;
    SimulatedProduct product;
};

TEST_F(HistoryRun, UpdateAndCheckAreRecordedWithTheirTargets)
{
    StartProduct("127.0.130.1");
    const CliResult update = RunCli(home, "--package package.bin --link ethernet --ip 127.0.130.1 update");
    ASSERT_EQ(update.status, 0) << update.output;
    const CliResult check = RunCli(home, "--package package.bin --link ethernet --ip 127.0.130.1 check");
    ASSERT_EQ(check.status, 0) << check.output;
    product.Stop();

    const std::vector<Json> runs = Runs();
    // Fatal, because the lines below index both entries. The check ran last and is therefore
    // runs[0], the update runs[1].
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["command"], "check");
    EXPECT_EQ(runs[0]["outcome"], "ok");
    const Json& run = runs[1];
    EXPECT_EQ(run["command"], "update");
    EXPECT_EQ(run["outcome"], "completed");
    EXPECT_EQ(run["result"], 0);
    EXPECT_EQ(run["program"], "kestrune-cli");
    EXPECT_EQ(run["link"], "ethernet");
    EXPECT_EQ(run["address"], "127.0.130.1");
    EXPECT_EQ(run["model"], "0009");
    EXPECT_EQ(run["package"]["file"], "package.bin");
    EXPECT_EQ(run["package"]["size"], ReadBytes(home.File("package.bin")).size());
    // A SHA-256 digest is 32 bytes, so 64 hexadecimal digits.
    EXPECT_EQ(run["package"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_FALSE(run["ended"].is_null());

    // The targets are read from the single-run view, which is asked for by the run number the
    // listing gave.
    const CliResult shown = RunCli(home, "--json history show " + std::to_string(run["run"].get<int>()));
    ASSERT_EQ(shown.status, 0) << shown.output;
    const Json full = Json::parse(shown.output);
    ASSERT_EQ(full["targets"].size(), 2u);
    for (const Json& target : full["targets"]) {
        EXPECT_EQ(target["outcome"], "written") << target.dump();
        EXPECT_EQ(target["check_outcome"], "passed") << target.dump();
    }
    EXPECT_EQ(full["targets"][1]["target"]["name"], "SUB");
    EXPECT_EQ(full["targets"][1]["version"], "02.05");
    // The size of sub.bin as SetUp wrote it; the two must change together.
    EXPECT_EQ(full["targets"][1]["bytes"], 2000);
}

TEST_F(HistoryRun, KilledRunLeavesARecordThatDidNotEnd)
{
    StartProduct("127.0.130.2");
    ChildProcess cli;
    ASSERT_TRUE(StartCli(cli, home, "--package package.bin --link ethernet --ip 127.0.130.2 update", "run.txt"));
    // The second process must start while the first is in the middle of its update, so the test
    // waits for this text in the output before going on.
    ASSERT_TRUE(WaitForFileText(home.File("run.txt"), "Updating...", 60)) << ReadWholeFile(home.File("run.txt"));
    // Runs in the same home as the live update and has to come before the kill, while the work
    // folder is still held.
    const CliResult refused = RunCli(home, "--package package.bin --link ethernet --ip 127.0.130.2 check");
    EXPECT_EQ(refused.status, 3) << refused.output;
    ASSERT_TRUE(cli.Signal(SIGKILL));
    // A death by signal is expected as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(cli.Wait(10), 128 + SIGKILL);
    product.Stop();

    const std::vector<Json> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    // The refused check began after the update, so it is the newer record although it never got to
    // work.
    EXPECT_EQ(runs[0]["command"], "check");
    EXPECT_EQ(runs[0]["outcome"], "refused");
    EXPECT_THAT(runs[0]["error"].get<std::string>(), HasSubstr("is in use by process"));
    EXPECT_EQ(runs[1]["outcome"], "not-ended");
    // The counterpart of the first test, where a finished run has a non-null end.
    EXPECT_TRUE(runs[1]["ended"].is_null());
    EXPECT_EQ(runs[1]["command"], "update");
    const CliResult table = RunCli(home, "history");
    EXPECT_THAT(table.output, HasSubstr("not-ended"));
}

}  // namespace
