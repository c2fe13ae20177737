// The station page in a real browser at the screens it is read on: a wall
// screen (1920x1080), a small desk screen (1024x768) and a phone (390x844).
// The table and the run history are written by the test itself (long error
// lines, a lost station, addresses and package names), so that each size
// shows the worst a shift shows. Screenshots go to the build folder
// (page-WIDTHxHEIGHT.png, runs-1920x1080.png). Then the page whose stream
// is refused: it reads the table itself and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/history/history_database.h"
#include "app/run_record.h"
#include "automatic/private_table.h"
#include "devtools_browser.h"
#include "package/station_liveness.h"
#include "package/station_table.h"
#include "platform/process_identity.h"
#include "served_monitor.h"

namespace {

const std::string BuildDir = KESTRUNE_BUILD_DIR;

const char* const FlashError = "No[02],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]";

// What is wrong with the tiles as shown, or "" when nothing is: a state word
// or an address cut, the unit line squeezed or covered, an error text cut
// short or broken inside a word; and how many columns the tiles make.
const char* const LayoutExpression = R"((() => {
  const problems = [];
  const tiles = Array.from(document.querySelectorAll('.tile'));
  const inside = (node, tile) => { const r = node.getBoundingClientRect(), t = tile.getBoundingClientRect();
    return r.left >= t.left - 0.5 && r.right <= t.right + 0.5 && r.top >= t.top - 0.5 && r.bottom <= t.bottom + 0.5; };
  for (const tile of tiles) {
    const word = tile.querySelector('.word');
    if (word.textContent && (word.scrollWidth > word.clientWidth + 0.5 || !inside(word, tile)))
      problems.push(tile.id + ': the state word is cut');
    const unit = tile.querySelector('.unit');
    if (getComputedStyle(unit).display !== 'none') {
      if (unit.scrollHeight > unit.clientHeight + 0.5) problems.push(tile.id + ': the unit line is squeezed');
      const next = tile.querySelector('.line').getBoundingClientRect();
      if (unit.getBoundingClientRect().bottom > next.top + 0.5) problems.push(tile.id + ': the unit line is covered');
      const address = unit.querySelector('.address');
      if (address.scrollWidth > address.clientWidth + 0.5 || !inside(address, tile))
        problems.push(tile.id + ': the address is cut');
    }
    const error = tile.querySelector('.error');
    if (error.textContent) {
      if (error.scrollHeight > error.clientHeight + 0.5 || !inside(error, tile))
        problems.push(tile.id + ': the error text is cut');
      // Each word on one line: a break only between words, after a comma or a hyphen.
      for (const node of error.childNodes) {
        if (node.nodeType !== Node.TEXT_NODE) continue;
        const text = node.textContent;
        for (const m of text.matchAll(/[^ -]+-?/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const lines = new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top)));
          if (lines.size > 1) problems.push(tile.id + ': "' + m[0] + '" is broken across lines');
        }
      }
    }
  }
  const d = document.documentElement;
  const advice = document.getElementById('advice');
  return { problems, columns: new Set(tiles.map((t) => Math.round(t.getBoundingClientRect().left))).size,
           scrolls: d.scrollHeight > innerHeight + 0.5 || d.scrollWidth > innerWidth + 0.5,
           sideways: d.scrollWidth > innerWidth + 0.5,
           adviceShare: advice.hidden ? 0 : advice.getBoundingClientRect().height / innerHeight,
           lostWord: document.querySelector('#station-03 .word').textContent,
           corrupt: document.querySelector('#station-05 .word').textContent + ': ' +
                    document.querySelector('#station-05 .error').textContent,
           errorText: document.querySelector('#station-02 .error').textContent,
           fontOfState: parseFloat(getComputedStyle(document.querySelector('.status')).fontSize) };
})())";

class PageLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteTable();
        WriteHistory();
        ASSERT_TRUE(monitor_.Start(home_, "127.0.96.20", {"--history", home_.File("history.sqlite")}));
        std::string problem;
        ASSERT_TRUE(browser_.Start(home_.File("chromium-profile"), home_.File("chromium.log"), problem)) << problem;
    }

    // 01 done, 02 failed with the flash error, 03 lost, 04 running, 05 corrupt, the rest idle.
    void WriteTable()
    {
        ASSERT_EQ(table_.Open(), 1);
        const auto record = [](const char* status, const char* caption, int progress, const char* error) {
            StationRecord r{};
            CopyField(r.statusText, StatusTextSize, status);
            CopyField(r.captionText, CaptionTextSize, caption);
            CopyField(r.errorText, ErrorTextSize, error);
            SetProgressOf(r, progress);
            return r;
        };
        for (int station : {1, 2, 4}) {
            ASSERT_EQ(liveness_[station].Begin(station), 1);
            liveness_[station].RecordCleared();
        }
        table_.StoreRecord(1, record("SUCCESS", "02/02 SUB", 100, ""));
        liveness_[1].End(0);
        table_.StoreRecord(2, record("ERROR", "01/02 MAIN", 37, FlashError));
        liveness_[2].End(1);
        table_.StoreRecord(4, record("Updating...", "01/02 MAIN", 42, ""));
        // 03: a process that began its run and is gone.
        const pid_t child = fork();
        if (child == 0) {
            CStationLiveness gone;
            if (!gone.Begin(3)) _exit(1);
            gone.RecordCleared();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        table_.StoreRecord(3, record("Updating...", "02/02 SUB", 64, "No[03],Target[SUB],Process[Update of target]"));
        // 05: a record no station writes.
        table_.StoreRecord(5, record("SUCCESS", "", 2147483647, ""));
    }

    // Each of 01-03 wrote to a unit of its own with the long package name; in
    // this hour one update completed, two failed and one never ended.
    void WriteHistory()
    {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        auto database = OpenHistoryDatabase(home_.File("history.sqlite"), true, status, error);
        ASSERT_TRUE(database) << error;
        const int64_t now = WallClockMillis();
        const int64_t hour = now - now % 3600000;
        const auto at = [&](int minutes) { return IsoUtcTime(std::max(hour, now - minutes * 60000)); };
        struct Run {
            const char* station;
            const char* outcome;
            int minutes;  // before now (within this hour)
        };
        const Run runs[] = {{"01", "completed", 1}, {"02", "failed", 1}, {"02", "failed", 1}, {"03", "not-ended", 0}};
        int n = 0;
        for (const Run& r : runs) {
            RunRecord run;
            run.uid = "layout-" + std::to_string(++n);
            run.started = at(r.minutes);
            run.ended = std::string(r.outcome) == "not-ended" ? "" : IsoUtcTime(now);
            run.seconds = 42;
            run.station = r.station;
            run.command = std::string("/") + r.station;
            run.program = "kestrune-cli";
            run.link = "ethernet";
            run.address = std::string("192.168.100.1") + r.station;
            run.packageFile = "KPLZ_MDX770RQ_R0040_production_line_3.bin";
            run.packageRelease = "00.40";
            run.outcome = r.outcome;
            run.resultCode = std::string(r.outcome) == "completed" ? 0 : std::string(r.outcome) == "failed" ? 1 : -1;
            if (run.resultCode == 1) {
                run.failedTarget = 1;
                run.failedTargetName = "MAIN";
                run.step = "Update of target";
                run.code = "E8";
                run.errorText = "Flash ROM erase error";
            }
            ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
        }
    }

    // The layout once the table and the history are on the page.
    nlohmann::json SettledLayout()
    {
        nlohmann::json layout;
        for (int tick = 0; tick < 120; ++tick) {
            layout = browser_.Evaluate(LayoutExpression);
            if (layout.is_object() && layout["lostWord"] == "lost" && layout["errorText"] == FlashError &&
                browser_.Evaluate("document.querySelector('#station-03 .address').textContent") == "192.168.100.103")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return layout;
    }

    PrivateStationTable private_{"kestrune-layout-test"};
    CStationTable table_;
    CStationLiveness liveness_[5];
    TestHome home_;
    ServedMonitor monitor_;
    CDevToolsBrowser browser_;
};

struct Screen {
    int width, height;
    int columns;
    bool scrolls;  // the page may scroll (down only)
};

const Screen screens[] = {
    {1920, 1080, 5, false},
    {1024, 768, 4, false},
    {390, 844, 2, true},
};

TEST_F(PageLayout, TilesFollowTheWidthAndShowEveryTextWhole)
{
    for (const Screen& screen : screens) {
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        SCOPED_TRACE(size);
        ASSERT_TRUE(browser_.OpenPage(monitor_.Url(), screen.width, screen.height));
        const nlohmann::json layout = SettledLayout();
        EXPECT_TRUE(browser_.Screenshot(BuildDir + "/page-" + size + ".png"));
        ASSERT_TRUE(layout.is_object()) << layout;
        EXPECT_EQ(layout["errorText"], FlashError);
        EXPECT_EQ(layout["corrupt"], "corrupt: its record holds what no station writes: progress 2147483647 (not 0-100)");
        EXPECT_EQ(layout["problems"], nlohmann::json::array()) << layout.dump(1);
        EXPECT_EQ(layout["columns"], screen.columns) << layout;
        EXPECT_EQ(layout["scrolls"], screen.scrolls) << layout;
        EXPECT_EQ(layout["sideways"], false) << layout;
        // The lost stations' advice leaves the screen to the tiles.
        EXPECT_GT(layout["adviceShare"].get<double>(), 0) << layout;
        EXPECT_LT(layout["adviceShare"].get<double>(), 0.2) << layout;
        EXPECT_GE(layout["fontOfState"].get<double>(), screen.width >= 1920 ? 32 : 15) << layout;
    }
}

// The Runs view's chart: a bar of every outcome of the hour (the run that
// never ended too), its total as a number, a count axis, the hours below and
// a legend.
TEST_F(PageLayout, ChartCountsEveryOutcomeWithALegendAndAxes)
{
    const char* const ChartExpression = R"((() => {
      const sum = (c) => Array.from(document.querySelectorAll('#chart rect.' + c)).reduce((n, r) => n + Number(r.dataset.count), 0);
      const texts = (c) => Array.from(document.querySelectorAll('#chart text.' + c)).map((t) => t.textContent);
      const chart = document.getElementById('chart').getBoundingClientRect();
      return { completed: sum('completed'), failed: sum('failed'), notEnded: sum('notEnded'),
               totals: texts('total'), legend: texts('legend'), ticks: texts('tick'), titles: texts('title'),
               swatches: document.querySelectorAll('#chart rect.swatch').length,
               chartShown: chart.width >= 200 && chart.left >= 0 && chart.right <= innerWidth + 0.5,
               sideways: document.documentElement.scrollWidth > innerWidth + 0.5 }; })())";
    for (const Screen& screen : screens) {
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        SCOPED_TRACE(size);
        ASSERT_TRUE(browser_.OpenPage(monitor_.Url() + "#runs", screen.width, screen.height));
        nlohmann::json chart;
        for (int tick = 0; tick < 120; ++tick) {
            chart = browser_.Evaluate(ChartExpression);
            if (chart.is_object() && chart["notEnded"] == 1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(browser_.Screenshot(BuildDir + "/runs-" + size + ".png"));
        ASSERT_TRUE(chart.is_object()) << chart;
        EXPECT_EQ(chart["completed"], 1) << chart;
        EXPECT_EQ(chart["failed"], 2) << chart;
        EXPECT_EQ(chart["notEnded"], 1) << chart;
        EXPECT_EQ(chart["totals"], nlohmann::json::array({"4"})) << chart;
        EXPECT_EQ(chart["legend"], nlohmann::json::array({"completed", "failed", "not ended"})) << chart;
        EXPECT_EQ(chart["swatches"], 3) << chart;
        // The count axis from 0 past the highest bar, and hours named.
        const std::vector<std::string> ticks = chart["ticks"];
        ASSERT_GE(ticks.size(), 3u) << chart;
        EXPECT_EQ(ticks[0], "0");
        EXPECT_NE(std::find(ticks.begin(), ticks.end(), "4"), ticks.end()) << chart;
        EXPECT_NE(std::find_if(ticks.begin(), ticks.end(), [](const std::string& t) { return t.find(":00") == 2; }),
                  ticks.end())
            << chart;
        EXPECT_EQ(chart["titles"], nlohmann::json::array({"hour started (local time)", "updates"})) << chart;
        EXPECT_EQ(chart["chartShown"], true) << chart;
        EXPECT_EQ(chart["sideways"], false) << chart;
    }
}

// Every stream place taken (sixteen from each of two addresses, as any user
// of the PC can): the page reads /stations.json itself, says that it polls,
// follows the table, and goes back to the stream once a place is free.
TEST_F(PageLayout, RefusedStreamIsReplacedByPollingAndThePageNeverGoesDark)
{
    std::vector<int> held;
    for (int i = 0; i < 32; ++i) {
        const int stream = OpenStream(monitor_, false, i < 16 ? "127.0.99.1" : "127.0.99.2");
        ASSERT_GE(stream, 0) << "stream " << i;
        held.push_back(stream);
    }
    ASSERT_TRUE(browser_.OpenPage(monitor_.Url(), 1920, 1080));
    const auto waitFor = [&](const std::string& expression, const nlohmann::json& wanted) {
        nlohmann::json seen;
        for (int tick = 0; tick < 120 && seen != wanted; ++tick) {
            seen = browser_.Evaluate(expression);
            if (seen != wanted) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return seen;
    };
    const std::string connection = "document.getElementById('connection').textContent";
    const std::string step4 = "document.querySelector('#station-04 .step').textContent";
    EXPECT_EQ(waitFor(connection, "polling every second (no live stream)"), "polling every second (no live stream)");
    EXPECT_EQ(waitFor("document.querySelector('#station-02 .word').textContent", "ERROR"), "ERROR");
    EXPECT_EQ(waitFor(step4, "Updating..."), "Updating...");
    // A change on the table reaches the page while it polls.
    table_.SetStatusText(4, "Erasing...");
    EXPECT_EQ(waitFor(step4, "Erasing..."), "Erasing...");
    EXPECT_EQ(browser_.Evaluate("document.getElementById('connection').className"), "polling");

    for (int stream : held) close(stream);
    EXPECT_EQ(waitFor(connection, "live"), "live");
    table_.SetStatusText(4, "Verifying...");
    EXPECT_EQ(waitFor(step4, "Verifying..."), "Verifying...");
}

}  // namespace
