// kestrune-cli --json against kestrune-sim: stdout is one JSON object a line
// and nothing else, the events are the status lines of the same run without
// --json, and a failure's report names its target, step and code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cstdlib>
#include <sstream>

#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using Json = nlohmann::json;

namespace {

const std::string TwoTargetManifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3
pv = on

)") + MainAndSubRows;

const std::vector<std::string> TwoTargetProduct{"--targets", "01,02", "--target", "01:check=1",
                                                "--target",  "02:check=2", "--erase-ms", "0"};

struct RunOutput {
    int status = -1;
    std::string out;  // stdout alone
    std::string err;
};

// One product and one kestrune-cli run in a home of its own.
class StationOfOne {
public:
    StationOfOne()
    {
        EXPECT_TRUE(WriteBytes(home.File("main.bin"), PatternBytes(3000, 1)));
        EXPECT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(2000, 2)));
        EXPECT_TRUE(BuildPackage(home, TwoTargetManifest)) << ReadWholeFile(home.File("pack.txt"));
    }

    // Starts the product and the run; Finish waits for it.
    void Start(const std::string& address, const std::vector<std::string>& productFaults, const std::string& cliArguments)
    {
        std::vector<std::string> options = TwoTargetProduct;
        options.insert(options.end(), productFaults.begin(), productFaults.end());
        ASSERT_TRUE(product.Start(home, address, options)) << ReadWholeFile(home.File("sim.txt"));
        // stdout and stderr apart: the shell sends stderr to a file of its own.
        const std::string command = "exec " KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli --package package.bin "
                                    "--link ethernet --ip " + address + " " + cliArguments + " 2>'" +
                                    home.File("err.txt") + "'";
        ASSERT_TRUE(cli.Start({"/bin/sh", "-c", command}, home.Path(), {"KESTRUNE_HOME=" + home.Path()},
                              home.File("out.txt")));
    }

    RunOutput Finish()
    {
        RunOutput run;
        run.status = cli.Wait(500);
        product.Stop();
        run.out = ReadWholeFile(home.File("out.txt"));
        run.err = ReadWholeFile(home.File("err.txt"));
        return run;
    }

    TestHome home;
    SimulatedProduct product;
    ChildProcess cli;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line of stdout as a JSON object; a line that does not parse fails the test.
std::vector<Json> Events(const std::string& out)
{
    std::vector<Json> events;
    for (const std::string& line : Lines(out)) {
        Json event = Json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(event.is_object()) << line;
        if (!event.is_object()) continue;
        EXPECT_EQ(event.value("v", 0), 1) << line;
        EXPECT_TRUE(event.contains("t") && event["t"].is_number()) << line;
        EXPECT_TRUE(event.contains("time") && event["time"].is_string()) << line;
        events.push_back(event);
    }
    return events;
}

// What the terminal prints for the events: a status line each (with the
// percentage while the bar shows), an alert or a result as [caption] and its
// lines; a line repeated at once is printed once.
std::vector<std::string> PrintedLines(const std::vector<Json>& events)
{
    std::vector<std::string> lines;
    auto add = [&](const std::string& line) {
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    };
    for (const Json& event : events) {
        const std::string kind = event["event"];
        const std::string text = event.value("text", "");
        if (kind == "status" || kind == "warning")
            add(text);
        else if (kind == "progress")
            add(text + " " + std::to_string(event["percent"].get<int>()) + "%");
        else if (kind == "alert" || kind == "result" || kind == "report")
            for (const std::string& line : Lines("[VARLO KPLZ_MDX770RQ_R0039] " + text)) add(line);
    }
    return lines;
}

// The two runs live in different homes: the home's path reads HOME.
std::vector<std::string> InHome(std::vector<std::string> lines, const TestHome& home)
{
    for (std::string& line : lines)
        for (size_t at = line.find(home.Path()); at != std::string::npos; at = line.find(home.Path()))
            line.replace(at, home.Path().size(), "HOME");
    return lines;
}

std::string InHome(const std::string& text, const TestHome& home)
{
    std::string out;
    for (const std::string& line : InHome(Lines(text), home)) out += line + "\n";
    return out;
}

// The terminal's closing summary is its own, not an event: split off and
// returned in summary (its time differs from run to run).
std::string WithoutSummary(const std::string& text, std::string& summary)
{
    const size_t at = text.rfind("\nSummary: ");
    if (at == std::string::npos) return text;
    summary = text.substr(at + 1);
    return text.substr(0, at + 1);
}

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (out.empty() || out.back() != line) out.push_back(line);
    return out;
}

TEST(JsonEvents, AnUpdateIsTheSameRunAsTheStatusLines)
{
    StationOfOne plain, json;
    plain.Start("127.0.44.1", {}, "update");
    json.Start("127.0.44.2", {}, "--json update");
    const RunOutput withoutJson = plain.Finish();
    const RunOutput withJson = json.Finish();

    ASSERT_EQ(withoutJson.status, 0) << withoutJson.out;
    ASSERT_EQ(withJson.status, 0) << withJson.out << withJson.err;
    const std::vector<Json> events = Events(withJson.out);
    ASSERT_GE(events.size(), 3u) << withJson.out;
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.front()["command"], "update");
    // One result, at the end, with its code and text.
    int results = 0;
    for (const Json& event : events) results += event["event"] == "result";
    EXPECT_EQ(results, 1);
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["result"], 0);
    EXPECT_EQ(events.back()["text"], "Update completed.");
    // t runs on, never back.
    for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i]["t"].get<double>(), events[i - 1]["t"].get<double>());

    // The events are the lines of the run without --json, and those lines
    // moved to stderr unchanged; both end with the summary.
    std::string plainSummary, jsonSummary;
    const std::string plainLines = WithoutSummary(withoutJson.out, plainSummary);
    EXPECT_EQ(InHome(PrintedLines(events), json.home), InHome(WithoutRepeats(Lines(plainLines)), plain.home));
    EXPECT_EQ(InHome(WithoutSummary(withJson.err, jsonSummary), json.home), InHome(plainLines, plain.home));
    EXPECT_THAT(plainSummary, ::testing::StartsWith("Summary: 2 targets written, 0 passed (same version), 0 failed; "));
    EXPECT_THAT(jsonSummary, ::testing::StartsWith("Summary: 2 targets written, 0 passed (same version), 0 failed; "));

    // Each image's bytes as they were acknowledged, up to the whole image.
    uint64_t mainSent = 0, mainTotal = 0, mainReadBack = 0;
    for (const Json& event : events) {
        if (event["event"] != "transfer" || event["target"]["id"] != "01") continue;
        EXPECT_LE(event["bytes_done"].get<uint64_t>(), event["bytes_total"].get<uint64_t>()) << event;
        if (event["activity"] == "updating") {
            EXPECT_GE(event["bytes_done"].get<uint64_t>(), mainSent) << event;
            mainSent = event["bytes_done"];
            mainTotal = event["bytes_total"];
        }
        if (event["activity"] == "verifying") mainReadBack = event["bytes_done"];
    }
    EXPECT_GT(mainTotal, 0u) << withJson.out;
    EXPECT_EQ(mainSent, mainTotal);
    EXPECT_EQ(mainReadBack, mainTotal);

    // A status of a target names it by ID and name.
    bool namedSub = false;
    for (const Json& event : events)
        if (event.contains("target") && event["target"] == Json{{"id", "02"}, {"name", "SUB"}}) namedSub = true;
    EXPECT_TRUE(namedSub) << withJson.out;
}

TEST(JsonEvents, AFailureReportCarriesItsTargetStepAndCode)
{
    StationOfOne plain, json;
    // Target 02 answers its area declaration with E8.
    plain.Start("127.0.44.3", {"--error", "L:E8:02"}, "update");
    json.Start("127.0.44.4", {"--error", "L:E8:02"}, "--json update");
    const RunOutput withoutJson = plain.Finish();
    const RunOutput withJson = json.Finish();

    EXPECT_EQ(withJson.status, 1) << withJson.out << withJson.err;
    EXPECT_EQ(withJson.status, withoutJson.status);
    const std::vector<Json> events = Events(withJson.out);
    std::vector<Json> reports;
    for (const Json& event : events)
        if (event["event"] == "report") reports.push_back(event);
    ASSERT_EQ(reports.size(), 1u) << withJson.out;
    const Json& report = reports.front();
    EXPECT_EQ(report["target"], (Json{{"id", "02"}, {"name", "SUB"}}));
    EXPECT_EQ(report["code"], "E8");
    EXPECT_EQ(report["origin"], "target");
    EXPECT_TRUE(report["step"].is_string());
    EXPECT_THAT(report["text"].get<std::string>(), HasSubstr("Target : SUB\nProcess : " + report["step"].get<std::string>() +
                                                            "\nError : (E8)Flash ROM erase error\n"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["result"], 1);
    EXPECT_EQ(events.back()["text"], "Update Failed!");
    std::string summary;
    const std::string plainLines = WithoutSummary(withoutJson.out, summary);
    EXPECT_EQ(InHome(PrintedLines(events), json.home), InHome(WithoutRepeats(Lines(plainLines)), plain.home));
    EXPECT_THAT(summary, ::testing::StartsWith("Summary: 1 target written, 0 passed (same version), 1 failed; "));
}

TEST(JsonEvents, CheckAndVersionsWriteObjectsOnly)
{
    StationOfOne station;
    station.Start("127.0.44.5", {}, "--json check");
    const RunOutput check = station.Finish();
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::vector<Json> events = Events(check.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["result"], 0);
    EXPECT_EQ(events.back()["text"], "Communication check OK.");
    EXPECT_THAT(check.err, HasSubstr("Communication check OK."));

    // stdout alone, through the shell.
    const std::string out = station.home.File("versions.txt");
    ASSERT_EQ(std::system(("cd '" + station.home.Path() + "' && KESTRUNE_HOME='" + station.home.Path() +
                           "' " KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli --json --package package.bin versions >'" +
                           out + "' 2>/dev/null")
                              .c_str()),
              0);
    std::vector<Json> rows;
    for (const Json& event : Events(ReadWholeFile(out)))
        if (event["event"] == "version") rows.push_back(event);
    ASSERT_EQ(rows.size(), 2u) << ReadWholeFile(out);
    EXPECT_EQ(rows[0]["target"], (Json{{"id", "01"}, {"name", "MAIN"}}));
    EXPECT_EQ(rows[0]["version"], "01.23");
    EXPECT_EQ(rows[1]["target"], (Json{{"id", "02"}, {"name", "SUB"}}));
    EXPECT_EQ(rows[1]["version"], "02.05");
}

}  // namespace
