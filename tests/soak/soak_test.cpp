// The soak: many small Ethernet updates in a row against long-lived
// simulated products with seeded light faults, and twenty production
// stations at once for ten rounds. Each round prints its failures, its
// time, and the memory and open descriptors of the tool and the products;
// neither may grow from round to round.
//
// KESTRUNE_SOAK_RUNS (200), KESTRUNE_SOAK_LANES (10), KESTRUNE_SOAK_SEED (1),
// KESTRUNE_SOAK_STATIONS (20) and KESTRUNE_SOAK_ROUNDS (10) change its size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "package/station_table.h"
#include "process_figures.h"
#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// An unset or empty variable gives the fallback. Other text goes through atoi, so text that does
// not start with a number counts as 0, not as the fallback.
int Setting(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

const std::string Manifest = std::string(R"([package]
info_slots   = 3
connect_baud = 0
link_flags   = 0x3
pv = on

)") + MainAndSubRows;

// Shared by both tests. The update test adds its random fault option to a copy, so the products of
// the station test start without it.
const std::vector<std::string> ProductOptions{"--targets",  "01,02",      "--target",    "01:check=1",
                                              "--target",   "02:check=2", "--erase-ms",  "0",
                                              "--write-ms", "0",          "--reboot-ms", "100"};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One run of kestrune-cli, with the most descriptors it held (sampled) and
// its peak memory.
struct ToolRun {
    // Stays -1 when the tool could not be started, which the tests then count as a failed run.
    int status = -1;
    std::string output;
    double seconds = 0;
    ProcessFigures tool;
};

// Starts the tool and samples its figures about every 50 ms until it ends or 600 s have passed,
// then collects the exit status and the output file. It blocks for the whole run, so the tests
// call it from one thread per tool.
ToolRun RunTool(const std::vector<std::string>& argv, const std::string& folder,
                const std::vector<std::string>& environment, const std::string& outputPath)
{
    ToolRun run;
    ChildProcess cli;
    const auto start = std::chrono::steady_clock::now();
    if (!cli.Start(argv, folder, environment, outputPath)) return run;
    while (cli.Running() && SecondsSince(start) < 600) {
        // A sample sees only what is open at that instant; descriptors opened and closed between
        // two samples are missed.
        run.tool.TakeMax(FiguresOf(cli.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.status = cli.Wait(1);
    run.seconds = SecondsSince(start);
    // Sampling stops before the process is waited for, so a peak reached in its last moments may
    // be absent from the samples. The larger of the two figures is kept.
    run.tool.peakKilobytes = std::max(run.tool.peakKilobytes, cli.PeakKilobytes());
    run.output = ReadWholeFile(outputPath);
    return run;
}

// Runs of a round go side by side, so seconds is the wall time of the whole round, with the 300 ms
// pause after the joins, and not the sum of the runs.
struct Round {
    int failures = 0;
    size_t faultsMet = 0;
    double seconds = 0;
    double longestRun = 0;
    ProcessFigures tool;      // the largest over the round's runs
    ProcessFigures products;  // the largest product, after the round
};

void Print(const char* what, int index, int runs, const Round& r)
{
    std::printf(
        "%s round %2d: %2d runs, %d failed, %3zu faults met, %5.1f s (longest run %5.1f s); "
        "tool: peak %ld kB, fds %ld; products: rss %ld kB, peak %ld kB, fds %ld\n",
        what, index, runs, r.failures, r.faultsMet, r.seconds, r.longestRun, r.tool.peakKilobytes, r.tool.fds,
        r.products.rssKilobytes, r.products.peakKilobytes, r.products.fds);
    // Flushed so that a long soak shows a round as soon as it ends, even when the output goes to a
    // file or a pipe.
    std::fflush(stdout);
}

// The products live through every round: between rounds they hold the same
// descriptors as after the first, and memory within a small margin
// (allocator noise). The tool is a new process every run; what it holds at
// its busiest (sampled) stays under a fixed ceiling, so a descriptor lost
// per connection, which a run opens many of, would show.
constexpr long ToolDescriptorCeiling = 16;

// Rounds are compared with the first one and not with the one before, so slow growth adds up and
// shows. A product that gains 300 kB a round still passes in round 7 (1800 kB) and fails in round
// 8 (2100 kB, over the 2048 allowed).
void ExpectNoGrowth(const std::vector<Round>& rounds)
{
    // front() of an empty vector is undefined, so a soak set to zero rounds has to stop here.
    // ASSERT leaves this function only; the calling test goes on.
    ASSERT_FALSE(rounds.empty());
    const Round& first = rounds.front();
    for (size_t i = 0; i < rounds.size(); ++i) {
        EXPECT_LE(rounds[i].tool.fds, ToolDescriptorCeiling) << "round " << i + 1;
        EXPECT_LE(rounds[i].tool.peakKilobytes, first.tool.peakKilobytes + 2048) << "round " << i + 1;
        EXPECT_LE(rounds[i].products.fds, first.products.fds) << "round " << i + 1;
        EXPECT_LE(rounds[i].products.rssKilobytes, first.products.rssKilobytes + 2048) << "round " << i + 1;
    }
}

// One product and its package: the folder, the images, the product process.
struct Lane {
    // Declared before product and so destroyed after it, since members go in reverse order: the
    // folder outlasts the process that was started on it.
    TestHome home;
    SimulatedProduct product;
    std::string address;
    std::vector<uint8_t> main, sub;
    // Length of the transcript already searched for faults. The product lives through all rounds,
    // so a search from the start would count the faults of earlier rounds again.
    size_t transcriptSeen = 0;
};

// A round runs at most one update per lane, all at once, and joins them before anything is judged
// or measured. With 25 runs and 10 lanes the rounds hold 10, 10 and 5 runs. The products start
// once and stay up until the final comparison.
TEST(Soak, BackToBackUpdatesWithLightFaults)
{
    const int runs = Setting("KESTRUNE_SOAK_RUNS", 200);
    // At least one lane: with none, a round would hold no runs, done would not advance and the
    // loop below would not end.
    const int laneCount = std::max(1, Setting("KESTRUNE_SOAK_LANES", 10));
    const int seed = Setting("KESTRUNE_SOAK_SEED", 1);
    // Held by pointer, so that a growing vector moves pointers and not lanes whose products are
    // already running.
    std::vector<std::unique_ptr<Lane>> lanes;
    for (int i = 0; i < laneCount; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->address = "127.0.42." + std::to_string(i + 1);
        // With seed 1, lane 0 takes pattern seeds 100 and 150, lane 1 takes 101 and 151. Up to 50
        // lanes therefore share no pattern seed, and an image that reached the wrong lane would
        // show in the final comparison.
        lane->main = PatternBytes(600, uint32_t(seed * 100 + i));
        lane->sub = PatternBytes(300, uint32_t(seed * 100 + i + 50));
        ASSERT_TRUE(WriteBytes(lane->home.File("main.bin"), lane->main));
        ASSERT_TRUE(WriteBytes(lane->home.File("sub.bin"), lane->sub));
        ASSERT_TRUE(BuildPackage(lane->home, Manifest));
        std::vector<std::string> options = ProductOptions;
        // Lanes get fault seeds of their own, 1000, 1001 and so on for seed 1, and the same
        // setting passes the same options again.
        options.insert(options.end(), {"--random-faults", std::to_string(seed * 1000 + i) + ":8"});
        ASSERT_TRUE(lane->product.Start(lane->home, lane->address, options));
        lanes.push_back(std::move(lane));
    }

    std::vector<Round> rounds;
    size_t faultsMet = 0;
    for (int done = 0, index = 1; done < runs; ++index) {
        const int now = std::min(laneCount, runs - done);
        // Sized before the threads start. A thread writes only its own elements and its own lane,
        // so no lock is needed; the main thread reads them after the joins.
        std::vector<ToolRun> results(static_cast<size_t>(now));
        std::vector<size_t> met(static_cast<size_t>(now));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        // i is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them thanks to the joins.
        for (int i = 0; i < now; ++i)
            threads.emplace_back([&, i] {
                Lane& lane = *lanes[size_t(i)];
                results[size_t(i)] = RunTool(
                    {KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli", "--package", "package.bin", "--link", "ethernet",
                     "--ip", lane.address, "--check", "sum", "--skip-same", "off", "--backup", "off", "update"},
                    lane.home.Path(), {"KESTRUNE_HOME=" + lane.home.Path()}, lane.home.File("cli.txt"));
                const std::string transcript = lane.product.Transcript();
                met[size_t(i)] = Count(transcript.substr(lane.transcriptSeen), "fault random:");
                lane.transcriptSeen = transcript.size();
            });
        for (std::thread& t : threads) t.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the products see the closes

        Round round;
        round.seconds = SecondsSince(start);
        for (int i = 0; i < now; ++i) {
            const ToolRun& run = results[size_t(i)];
            // Every fault is one the resends recover from: each run completes.
            const bool completed = run.status == 0 && run.output.find("Update completed.") != std::string::npos &&
                                   run.output.find("Warning") == std::string::npos;
            if (!completed) {
                ++round.failures;
                // Records the failure and goes on, so the other lanes are still judged and the
                // round still gets printed.
                ADD_FAILURE() << "run " << done + i + 1 << " (" << met[size_t(i)] << " faults met) on "
                              << lanes[size_t(i)]->address << ": exit " << run.status << "\n"
                              << run.output;
            }
            round.faultsMet += met[size_t(i)];
            round.longestRun = std::max(round.longestRun, run.seconds);
            round.tool.TakeMax(run.tool);
        }
        // Takes in the lanes that sat idle in a short last round as well, so the figures stay
        // comparable with the first round.
        for (const auto& lane : lanes) round.products.TakeMax(FiguresOf(lane->product.Pid()));
        faultsMet += round.faultsMet;
        Print("updates", index, now, round);
        rounds.push_back(round);
        done += now;
    }
    std::printf("updates: %d runs, %zu faults met\n", runs, faultsMet);
    // Without this the soak could pass without having tried the resends at all.
    EXPECT_GT(faultsMet, 0u) << "the soak met no fault";
    ExpectNoGrowth(rounds);

    for (const auto& lane : lanes) {
        lane->product.Stop();
        // Every round sends the same images, so this checks the final state; a bad write that a
        // later update replaced would not show here.
        EXPECT_EQ(ReadBytes(lane->product.DumpFile("target01.bin")), lane->main) << lane->address;
        EXPECT_EQ(ReadBytes(lane->product.DumpFile("target02.bin")), lane->sub) << lane->address;
        EXPECT_THAT(ReadWholeFile(lane->product.DumpFile("summary.txt")), HasSubstr("\nviolations 0\n"));
    }
}

// The stations share one home, one package and one station table, but have a product and an
// address each. A run is good only if the tool exits with 0 and the station's record reads
// SUCCESS.
TEST(Soak, TwentyStationsAtOnceForTenRounds)
{
    // The station number also selects a record of the table, so it must not exceed StationCount.
    const int stations = std::clamp(Setting("KESTRUNE_SOAK_STATIONS", 20), 1, StationCount);
    const int roundCount = Setting("KESTRUNE_SOAK_ROUNDS", 10);
    TestHome home;
    // The process id keeps two soaks on the same machine from sharing a table.
    const std::string table = "/kestrune-soak-" + std::to_string(getpid());
    // Set here for the view that this process opens below; the tool runs get the same name through
    // their own environment list.
    setenv(StationTableNameVariable, table.c_str(), 1);
    // Removes a table left by an earlier process with the same id. The result is ignored, because
    // usually there is none.
    shm_unlink(table.c_str());

    // One package for every station, in the folder the information files name.
    const std::vector<uint8_t> main = PatternBytes(800, 7), sub = PatternBytes(400, 8);
    ASSERT_TRUE(WriteBytes(home.File("main.bin"), main));
    ASSERT_TRUE(WriteBytes(home.File("sub.bin"), sub));
    ASSERT_TRUE(BuildPackage(home, Manifest));
    const std::string drive = home.File("pkg");
    std::filesystem::create_directories(drive);
    std::filesystem::copy_file(home.File("package.bin"), drive + "/KPLZ_MDX770RQ_R0040.bin");

    std::vector<std::unique_ptr<TestHome>> productHomes;
    std::vector<std::unique_ptr<SimulatedProduct>> products;
    for (int s = 1; s <= stations; ++s) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", s);
        const std::string address = "127.0.43." + std::to_string(s);
        productHomes.push_back(std::make_unique<TestHome>());
        products.push_back(std::make_unique<SimulatedProduct>());
        ASSERT_TRUE(products.back()->Start(*productHomes.back(), address, ProductOptions));
        const std::string folder = home.File(number);
        std::filesystem::create_directories(folder);
        // For station 3 this is UpdateInformation03.txt in folder 03, and its first field is
        // 127.0.43.3.
        ASSERT_TRUE(WriteBytes(folder + "/UpdateInformation" + number + ".txt", [&] {
            const std::string text = "IPAddress;" + address + "\r\nSkip;OFF\r\nDrive;" + drive + "\r\n";
            return std::vector<uint8_t>(text.begin(), text.end());
        }()));
    }

    std::vector<Round> rounds;
    for (int index = 1; index <= roundCount; ++index) {
        std::vector<ToolRun> results(static_cast<size_t>(stations));
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int s = 1; s <= stations; ++s)
            threads.emplace_back([&, s] {
                char station[8];
                // Station 3 gets the argument "/03"; station + 1 further down skips the slash, so
                // its output goes to station03.txt.
                std::snprintf(station, sizeof station, "/%02d", s);
                results[size_t(s - 1)] =
                    RunTool({KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli", station}, home.Path(),
                            {"KESTRUNE_HOME=" + home.Path(), std::string(StationTableNameVariable) + "=" + table},
                            home.File(std::string("station") + (station + 1) + ".txt"));
            });
        for (std::thread& t : threads) t.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        Round round;
        round.seconds = SecondsSince(start);
        // Opened after the joins, when the tools of this round have written their records.
        CStationTable view;
        ASSERT_EQ(view.OpenReadOnly(), 1);
        for (int s = 1; s <= stations; ++s) {
            const ToolRun& run = results[size_t(s - 1)];
            // Records are numbered from 1 like the stations, while results starts at 0.
            const std::string status = FieldText(view.Record(s).value().statusText, StatusTextSize);
            if (run.status != 0 || status != "SUCCESS") {
                ++round.failures;
                ADD_FAILURE() << "round " << index << " station " << s << ": exit " << run.status << ", record "
                              << status << "\n"
                              << run.output;
            }
            round.longestRun = std::max(round.longestRun, run.seconds);
            round.tool.TakeMax(run.tool);
        }
        view.Close();
        for (const auto& p : products) round.products.TakeMax(FiguresOf(p->Pid()));
        Print("stations", index, stations, round);
        rounds.push_back(round);
    }
    ExpectNoGrowth(rounds);
    for (const auto& p : products) {
        p->Stop();
        EXPECT_EQ(ReadBytes(p->DumpFile("target01.bin")), main);
        EXPECT_EQ(ReadBytes(p->DumpFile("target02.bin")), sub);
    }
    // A shared memory name stays until it is unlinked, even when no process uses it, so both
    // objects are removed here.
    shm_unlink(table.c_str());
    shm_unlink((table + ".status").c_str());
    unsetenv(StationTableNameVariable);
}

}  // namespace
