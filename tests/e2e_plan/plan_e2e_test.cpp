// `plan` against the run it describes: for the demo package and three option
// sets, the rows, hops, speeds, checks and module files that plan prints are
// the ones a real run against kestrune-sim sends (read from the run's wire
// trace), and the estimate is within a tenth of the run's time. The product
// erases, writes and reboots at once, so the run's time is its own pauses and
// line time. Real time: each option set is one test, run side by side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/e2e_support.h"

using ::testing::HasSubstr;

namespace {

const std::string DemoPackage = KESTRUNE_BUILD_DIR "/demo/KPLZ_MDX770RQ_R0039.bin";
const std::string DemoProduct = KESTRUNE_SOURCE_DIR "/examples/demo/demo-product.scenario";

struct OptionSet {
    const char* name;
    const char* address;  // empty: RS-232C on a pseudo-terminal
    const char* options;
};

// What a run did, read from its trace; or what a plan says it will do.
struct Observed {
    std::vector<std::string> written;  // target IDs in order of their 'L' frames ("01")
    std::vector<std::string> hops;     // "01->02 link 1", the closing switch excluded
    std::vector<std::string> checks;   // per written target: "read back", "asked", "none"
    std::vector<std::string> speeds;   // per written target on RS-232C: its bps
    std::vector<std::string> files;    // TFTP write requests
};

const char* const Bps[] = {"9600", "19200", "38400", "57600", "115200"};

Observed FromTrace(const std::string& trace)
{
    Observed seen;
    std::map<std::string, std::string> speedOf;
    const std::regex sent(std::string("\xE2\x86\x92") + R"re( (\d\d) '(.)'([^\[]*)\[)re");
    const std::regex wrq(R"re(WRQ "([^"]+)")re");
    std::stringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, wrq)) {
            seen.files.push_back(m[1]);
            continue;
        }
        if (!std::regex_search(line, m, sent)) continue;
        const std::string target = m[1], letter = m[2], fields = m[3];
        if (letter == "X") {
            std::smatch to;
            std::regex_search(fields, to, std::regex(R"(to (\d\d) link (\d))"));
            seen.hops.push_back(target + "->" + std::string(to[1]) + " link " + std::string(to[2]));
        } else if (letter == "U") {
            speedOf[target] = Bps[std::stoi(fields.substr(fields.find("baud ") + 5))];
        } else if (letter == "L" && fields.find("area 0") != std::string::npos) {
            seen.written.push_back(target);
            seen.checks.push_back("none");
            seen.speeds.push_back(speedOf.count(target) ? speedOf[target] : "-");
        } else if (!seen.written.empty() && target == seen.written.back() && seen.checks.back() == "none") {
            if (letter == "S" && fields.find("area 0") != std::string::npos) seen.checks.back() = "read back";
            if (letter == "I") seen.checks.back() = "asked";
        }
    }
    // The last switch is the closing one (01 -> 02 before "RBNORM").
    if (!seen.hops.empty()) seen.hops.pop_back();
    return seen;
}

Observed FromPlan(const nlohmann::json& plan)
{
    Observed said;
    for (const auto& row : plan["rows"]) {
        if (row.value("network_module", false)) {
            said.files.push_back(row["file"]);
            continue;
        }
        said.written.push_back(row["target"]);
        for (const auto& hop : row["hops"])
            said.hops.push_back(std::string(hop["from"]) + "->" + std::string(hop["to"]) + " link " +
                                std::to_string(int(hop["link_byte"])));
        const std::string check = row["check"];
        said.checks.push_back(check == "none" ? "none" : check.rfind("read back", 0) == 0 ? "read back" : "asked");
        said.speeds.push_back(row.contains("bps") ? std::to_string(int(row["bps"])) : "-");
    }
    return said;
}

double RunSeconds(const std::string& trace)
{
    std::stringstream lines(trace);
    double first = -1, last = 0;
    for (std::string line; std::getline(lines, line);) {
        const double t = std::strtod(line.c_str(), nullptr);
        if (first < 0) first = t;
        last = t;
    }
    return first < 0 ? 0 : last - first;
}

class PlanAgainstRun : public ::testing::TestWithParam<OptionSet> {};

TEST_P(PlanAgainstRun, PlanListsWhatTheRunDoesAndItsTime)
{
    const OptionSet& set = GetParam();
    TestHome home;
    const bool serial = std::string(set.address).empty();
    const std::string link = serial ? "--link rs232c --port COM1 " : std::string("--link ethernet --ip ") + set.address + " ";
    const std::string options = "--package " + DemoPackage + " " + link + set.options;

    const CliResult planned = RunCli(home, options + " plan --json");
    ASSERT_EQ(planned.status, 0) << planned.output;
    nlohmann::json plan;
    for (const std::string& line : LinesWith(planned.output, "{\"")) plan = nlohmann::json::parse(line);
    ASSERT_TRUE(plan.contains("rows")) << planned.output;

    SimulatedProduct product;
    ASSERT_TRUE(product.Start(home, set.address,
                              {"--scenario", DemoProduct, "--erase-ms", "0", "--write-ms", "0", "--reboot-ms", "0",
                               "--module-write-ms", "0"}))
        << ReadWholeFile(home.File("sim.txt"));
    const CliResult run = RunCli(home, options + " --trace trace.txt update",
                                 serial ? std::vector<std::string>{product.ComEnvironment()} : std::vector<std::string>{});
    product.Stop();
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_THAT(run.output, HasSubstr("Update completed."));

    const Observed said = FromPlan(plan);
    const std::string trace = ReadWholeFile(home.File("trace.txt"));
    const Observed seen = FromTrace(trace);
    EXPECT_EQ(said.written, seen.written);
    EXPECT_EQ(said.hops, seen.hops);
    EXPECT_EQ(said.checks, seen.checks);
    if (serial) {
        EXPECT_EQ(said.speeds, seen.speeds);
    }
    EXPECT_EQ(said.files, seen.files);

    // The run's time: from its first link event to its last, as the trace
    // timed them (the program's start, package load and Quit are not the run's).
    const double seconds = RunSeconds(trace);
    const double estimate = plan["estimate"]["total_seconds"];
    EXPECT_NEAR(estimate, seconds, 0.1 * seconds) << "plan " << estimate << " s, run " << seconds << " s";
}

const OptionSet OptionSets[] = {
    {"EthernetEveryTargetVerify", "127.0.40.1", "--check verify --skip-same off --backup off"},
    {"SerialThreeTargetsSumWithBackup", "", "--targets 01,03,06 --check sum --skip-same off --backup on --baud 57600"},
    {"EthernetSubAndModulePassingSame", "127.0.40.2", "--targets 02,06,12 --check sum --skip-same on --backup off"},
};

INSTANTIATE_TEST_SUITE_P(DemoPackage, PlanAgainstRun, ::testing::ValuesIn(OptionSets),
                         [](const ::testing::TestParamInfo<OptionSet>& param) { return std::string(param.param.name); });

}  // namespace
