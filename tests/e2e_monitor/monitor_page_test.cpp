// The station page in a real browser while three stations run against
// simulated products: one succeeds, one fails with an injected error, one is
// killed. The test reads the tiles from the live DOM and keeps a screenshot
// in the build folder (monitor-page.png); then the run history's view, the
// last runs of each station and the chart of the hours (monitor-runs.png).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "automatic/private_table.h"
#include "devtools_browser.h"
#include "served_monitor.h"

namespace {

// Drives simulated products, kestrune-cli stations, the monitor and a browser together, and judges
// the result only by what the page's scripts return. The fixture packs one package and writes an
// information file per station, all in one home that the monitor and the stations share. The test
// then starts products, monitor, browser and stations in that order, kills station 3 once its tile
// shows it running, and polls until the three outcomes stand side by side. Layout, address and run
// history checks follow on the same open page, so later checks depend on the state the earlier
// steps left.
const std::string BuildDir = KESTRUNE_BUILD_DIR;

// Each tile as the supervisor reads it: its state and the text of each part.
const char* const TilesExpression = R"(Array.from(document.querySelectorAll('.tile')).map(t => ({
  id: t.id, state: t.dataset.state || '', word: t.querySelector('.word').textContent,
  caption: t.querySelector('.caption').textContent, step: t.querySelector('.step').textContent,
  percent: t.querySelector('.percent').textContent, error: t.querySelector('.error').textContent,
  elapsed: t.querySelector('.elapsed').textContent, text: t.innerText }))
)";

class StationPage : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no station starts without a
    // package.
    void SetUp() override
    {
        // MAIN (01) and SUB (02) over Ethernet, for every station.
        const std::string pkg = home_.File("pkg");
        std::filesystem::create_directories(pkg);
        std::string image1(4096, '\0'), image2(2048, '\0');
        // The factors 7 and 13 are odd, so each image runs through all 256 byte values before it
        // repeats; the first bytes are 1, 8, 15 here and 5, 18, 31 in the second image.
        for (size_t i = 0; i < image1.size(); ++i) image1[i] = char(i * 7 + 1);
        for (size_t i = 0; i < image2.size(); ++i) image2[i] = char(i * 13 + 5);
        std::ofstream(home_.File("main.img"), std::ios::binary) << image1;
        std::ofstream(home_.File("sub.img"), std::ios::binary) << image2;
        // The stream is a temporary that closes at the semicolon, so the manifest is completely on
        // disk before the pack tool reads it below.
        std::ofstream(home_.File("package.manifest"), std::ios::binary)
            << "[package]\ninfo_slots = 3\nlink_flags = 0x3\n"
               "[target]\nid = 1\nname = MAIN\nversion = 01.24\nimage = main.img\nstart = 0x10000\n"
               "check = 1\nlink_mask = 0x03\nroute = 01\n"
               "[target]\nid = 2\nname = SUB\nversion = 02.01\nimage = sub.img\nstart = 0x20000\n"
               "check = 1\nlink_mask = 0x03\nroute = 0102\n";
        // The package's file name and the versions in the manifest come back in the page checks:
        // the tiles must show KPLZ_MDX770RQ_R0040.bin, so a rename here has to be made there too.
        ASSERT_EQ(std::system((BuildDir + "/tools/pack/kestrune-pack build '" + home_.File("package.manifest") +
                               "' -o '" + pkg + "/KPLZ_MDX770RQ_R0040.bin' >/dev/null")
                                  .c_str()),
                  0);
    }

    // Station 1 gives 01/UpdateInformation01.txt under the home. The folder is created first
    // because an ofstream does not create missing folders, and its failure to open would pass
    // unnoticed here.
    void WriteInformation(int station, const std::string& address)
    {
        char folder[8], name[40];
        std::snprintf(folder, sizeof folder, "%02d", station);
        std::snprintf(name, sizeof name, "/UpdateInformation%02d.txt", station);
        std::filesystem::create_directories(home_.File(folder));
        std::ofstream(home_.File(folder) + name, std::ios::binary)
            << "IPAddress;" + address + "\r\nSkip;OFF\r\nDrive;" + home_.File("pkg") + "\r\n";
    }

    // The tiles once done(tiles) holds, or the last tiles seen after timeoutSeconds.
    template <typename Done>
    nlohmann::json WaitForTiles(CDevToolsBrowser& browser, Done done, int timeoutSeconds)
    {
        // Stays null until the first poll. After a timeout the caller gets whatever was read last,
        // possibly no array, so callers check the result before they rely on it.
        nlohmann::json tiles;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        // The time is checked only between polls, so a slow browser call can carry the wait past
        // its limit.
        while (std::chrono::steady_clock::now() < giveUp) {
            tiles = browser.Evaluate(TilesExpression);
            // The size check comes before done, so a predicate may index any of the 20 tiles
            // without a check of its own; a page still being built just means another poll.
            if (tiles.is_array() && tiles.size() == 20 && done(tiles)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return tiles;
    }

    // Declared before home_, so it is set up first and torn down last; both outlive everything the
    // test body creates.
    PrivateStationTable table_{"kestrune-page-test"};
    TestHome home_;
};

TEST_F(StationPage, ShowsSuccessErrorAndLostTilesLive)
{
    // Three products, each with a home of its own for its dump; station 2's refuses MAIN's area with E8.
    TestHome productHomes[3];
    // Declared after their homes, so they are destroyed first, while the folders for their dumps
    // still exist.
    SimulatedProduct products[3];
    // Index i stands for station i + 1 throughout: addresses[1], products[1] and tiles[1] all
    // belong to station 2.
    const std::string addresses[3] = {"127.0.96.1", "127.0.96.2", "127.0.96.3"};
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> options = {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=1"};
        if (i == 1) options.insert(options.end(), {"--error", "L:E8:01"});
        ASSERT_TRUE(products[i].Start(productHomes[i], addresses[i], options));
        WriteInformation(i + 1, addresses[i]);
    }
    ServedMonitor monitor;
    // The history database lies in this test's own home, so the run counts checked at the end
    // include just these three runs.
    ASSERT_TRUE(monitor.Start(home_, "127.0.96.10", {"--history", home_.File("history.sqlite")}));

    CDevToolsBrowser browser;
    std::string problem;
    ASSERT_TRUE(browser.Start(home_.File("chromium-profile"), home_.File("chromium.log"), problem)) << problem;
    // The fit checks further down measure against this window size.
    ASSERT_TRUE(browser.OpenPage(monitor.Url(), 1920, 1080));

    ChildProcess stations[3];
    for (int i = 0; i < 3; ++i) {
        char argument[8];
        std::snprintf(argument, sizeof argument, "/%02d", i + 1);
        ASSERT_TRUE(stations[i].Start({BuildDir + "/src/app/cli/kestrune-cli", argument}, home_.Path(),
                                      {"KESTRUNE_HOME=" + home_.Path()},
                                      home_.File("station" + std::to_string(i + 1) + ".out")));
    }

    // Station 3 running on the page, at a target with its step and bar: then it is killed.
    nlohmann::json tiles = WaitForTiles(
        browser, [](const nlohmann::json& t) { return t[2]["state"] == "running" && t[2]["caption"] != ""; }, 90);
    // Has to be fatal: killing a station that is not running would not produce the lost tile
    // awaited next. The wait also asks for a caption, because the lost tile must still show one.
    ASSERT_EQ(tiles.is_array() ? tiles[2]["state"] : nlohmann::json(), "running") << tiles.dump(1);
    EXPECT_EQ(tiles[2]["word"], "running");
    EXPECT_NE(tiles[2]["percent"].get<std::string>().find(" %"), std::string::npos);
    // rfind with position 0 matches only at the very start, so this is a prefix test; the checks
    // for "took " and "after " below work the same way.
    EXPECT_EQ(tiles[2]["elapsed"].get<std::string>().rfind("for ", 0), 0u) << tiles[2];
    // SIGKILL cannot be caught, so the station gets no chance to report a result.
    ASSERT_TRUE(stations[2].Signal(SIGKILL));

    tiles = WaitForTiles(
        browser,
        [](const nlohmann::json& t) { return t[0]["state"] == "SUCCESS" && t[1]["state"] == "ERROR" && t[2]["state"] == "lost"; },
        240);
    // Taken before the checks, so the picture is there to look at even when the wait timed out.
    EXPECT_TRUE(browser.Screenshot(BuildDir + "/monitor-page.png"));
    ASSERT_TRUE(tiles.is_array()) << "no tiles read from the page";
    for (int i = 0; i < 2; ++i) stations[i].Wait(60);

    const nlohmann::json& success = tiles[0];
    EXPECT_EQ(success["id"], "station-01");
    EXPECT_EQ(success["word"], "SUCCESS") << success;
    EXPECT_EQ(success["error"], "");
    EXPECT_EQ(success["elapsed"].get<std::string>().rfind("took ", 0), 0u) << success;

    const nlohmann::json& failure = tiles[1];
    EXPECT_EQ(failure["word"], "ERROR") << failure;
    // No[02] is the station, not the target: the injected E8 came from target 01, MAIN, on station
    // 2's product.
    EXPECT_EQ(failure["error"], "No[02],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]");
    EXPECT_EQ(failure["caption"].get<std::string>().find("MAIN") != std::string::npos, true) << failure;

    const nlohmann::json& lost = tiles[2];
    EXPECT_EQ(lost["word"], "lost") << lost;
    EXPECT_NE(lost["caption"], "") << lost;
    EXPECT_EQ(lost["elapsed"].get<std::string>().rfind("after ", 0), 0u) << lost;
    // What to do about it, once above the tiles and in the tile's title.
    const nlohmann::json advice = browser.Evaluate(
        "(() => { const a = document.getElementById('advice'); return a.hidden ? '' : a.textContent; })()");
    ASSERT_TRUE(advice.is_string());
    // A hidden advice element reads as an empty string, which fails this prefix test.
    EXPECT_EQ(advice.get<std::string>().rfind("Lost 03: Its process ended without a result", 0), 0u) << advice;
    EXPECT_NE(advice.get<std::string>().find("again (kestrune /03) is safe"), std::string::npos) << advice;
    EXPECT_NE(advice.get<std::string>().find("exit 10"), std::string::npos) << advice;
    EXPECT_NE(advice.get<std::string>().find("kestrune-cli restore-parameters"), std::string::npos) << advice;
    EXPECT_NE(browser.Evaluate("document.getElementById('station-03').title").get<std::string>().find("is safe"),
              std::string::npos);

    // Indexes 3 to 19 are stations 04 to 20, which were never started.
    for (size_t i = 3; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i]["word"], "idle") << tiles[i];
    }
    // Every tile says its number; the page is live.
    for (size_t i = 0; i < tiles.size(); ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", int(i + 1));
        EXPECT_EQ(tiles[i]["text"].get<std::string>().rfind(number, 0), 0u) << tiles[i];
    }
    EXPECT_EQ(browser.Evaluate("document.getElementById('connection').textContent"), "live");

    // Twenty tiles at 1920 x 1080 without scrolling, in type large enough to read from afar.
    EXPECT_EQ(browser.Evaluate("(() => { const d = document.documentElement;"
                               " if (d.scrollHeight > innerHeight || d.scrollWidth > innerWidth) return 'page scrolls';"
                               " for (const t of document.querySelectorAll('.tile')) { const r = t.getBoundingClientRect();"
                               "  if (r.bottom > innerHeight || r.right > innerWidth) return t.id + ' is cut off'; }"
                               " return 'fits'; })()"),
              "fits");
    // parseFloat drops the unit, so a computed size of "40px" compares as 40.
    EXPECT_GE(browser.Evaluate("parseFloat(getComputedStyle(document.querySelector('.status')).fontSize)"), 32);

    // Each tile names the unit it writes to and the package, from the run history.
    tiles = WaitForTiles(
        browser, [](const nlohmann::json& t) { return t[2]["text"].get<std::string>().find("127.0.96.3") != std::string::npos; },
        30);
    for (int i = 0; i < 3; ++i) {
        // The fixed zero in the selector holds for stations 1 to 9 only.
        const std::string tile = "#station-0" + std::to_string(i + 1);
        EXPECT_EQ(browser.Evaluate("document.querySelector('" + tile + " .address').textContent"), addresses[i]);
        EXPECT_EQ(browser.Evaluate("document.querySelector('" + tile + " .release').textContent"),
                  "00.01 KPLZ_MDX770RQ_R0040.bin");
    }

    // The second view: every station's last runs and the chart, on the same screen.
    browser.Evaluate("document.getElementById('view').click()");
    // The chart's counts are summed over all its bars, so it does not matter if the runs fall into
    // different hours. Number() is needed because data attributes are strings, and 0 + "1" would
    // give "01".
    const char* const RunsExpression = R"((() => ({
      shown: !document.getElementById('runs').hidden && document.getElementById('grid').hidden,
      one: document.querySelector('#runs-01 li').textContent, two: document.querySelector('#runs-02 li').textContent,
      three: document.querySelector('#runs-03 li').textContent, idle: document.querySelector('#runs-04 li').textContent,
      completed: Array.from(document.querySelectorAll('#chart rect.completed')).reduce((n, r) => n + Number(r.dataset.count), 0),
      failed: Array.from(document.querySelectorAll('#chart rect.failed')).reduce((n, r) => n + Number(r.dataset.count), 0),
      fits: document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth }))())";
    nlohmann::json runs;
    // Up to 60 polls 250 ms apart, about 15 seconds plus the time of the calls. Only the completed
    // count ends the wait early; the other fields come from the same reading.
    for (int tick = 0; tick < 60; ++tick) {
        runs = browser.Evaluate(RunsExpression);
        if (runs.is_object() && runs["completed"] == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(browser.Screenshot(BuildDir + "/monitor-runs.png"));
    ASSERT_TRUE(runs.is_object()) << runs;
    EXPECT_EQ(runs["shown"], true);
    EXPECT_NE(runs["one"].get<std::string>().find("completed"), std::string::npos) << runs;
    EXPECT_NE(runs["two"].get<std::string>().find(" failed "), std::string::npos) << runs;
    EXPECT_NE(runs["two"].get<std::string>().find(" · 01 MAIN, Update of target, E8"), std::string::npos) << runs;
    EXPECT_NE(runs["three"].get<std::string>().find("not-ended"), std::string::npos) << runs;
    EXPECT_EQ(runs["idle"], "no runs");
    EXPECT_EQ(runs["completed"], 1);
    // Three runs give one completed and one failed: the killed one is listed as not-ended and
    // counts in neither.
    EXPECT_EQ(runs["failed"], 1);
    EXPECT_EQ(runs["fits"], true);
}

}  // namespace
