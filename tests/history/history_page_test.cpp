// The run history as kestrune-monitor --serve hands it to the page
// (/history.json): each station's newest unit, package and last runs, the
// completed, failed and not-ended updates by hour; read-only like the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <thread>

#include "e2e_monitor/served_monitor.h"
#include "history_fixture.h"
#include "platform/process_identity.h"

using ::testing::HasSubstr;

namespace {

// Fills a run history, has a real monitor serve it, and checks the JSON that /history.json gives
// back. A test stores its runs through OpenHistoryDatabase, or names a file that is missing or
// damaged, and then calls Served, which starts the monitor on that file and returns the first
// page. Later reads go straight to the address and port of the monitor still running, which is how
// changes made behind its back are seen. The stations array starts at station 01, so a station's
// index is its number less one.
class HistoryPage : public ::testing::Test {
protected:
    nlohmann::json Served(const std::string& database, const std::string& address)
    {
        EXPECT_TRUE(monitor.Start(home, address, {"--history", database}));
        const HttpReply reply = Get(monitor.Address(), monitor.Port(), "/history.json");
        EXPECT_EQ(reply.status, 200) << reply.head;
        EXPECT_THAT(reply.head, HasSubstr("Content-Security-Policy: default-src 'none'"));
        // Parsing with exceptions off turns a body that is not JSON into a discarded value instead
        // of a throw. The checks above do not end the test, so this line is reached after a wrong
        // status too.
        return nlohmann::json::parse(reply.body, nullptr, false);
    }

    // Members are destroyed in reverse order: the monitor goes first, while the folder and home it
    // was started with still exist.
    TestHome home;
    HistoryFolder folder;
    ServedMonitor monitor;
};

TEST_F(HistoryPage, EachStationsNewestUnitAndRunsAndTheHours)
{
    {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        // The connection lives until the end of this block, so it is closed before the monitor
        // opens the file.
        auto database = OpenHistoryDatabase(folder.Database(), true, status, error);
        ASSERT_TRUE(database) << error;
        // The runs are placed 40, 5 and 1 minutes before the present, so they fall within the
        // page's hours whenever the test is run.
        const int64_t now = WallClockMillis();
        RunRecord older = SampleRun("older", IsoUtcTime(now - 40 * 60000), "completed");
        older.ended = IsoUtcTime(now - 39 * 60000);
        older.station = "03";
        older.address = "10.0.0.3";
        RunRecord newer = SampleRun("newer", IsoUtcTime(now - 5 * 60000), "failed");
        newer.ended = IsoUtcTime(now - 4 * 60000);
        newer.station = "03";
        newer.address = "10.0.0.33";
        newer.packageRelease = "00.02";
        RunRecord running = SampleRun("running", IsoUtcTime(now - 60000), "not-ended");
        running.station = "05";
        for (const RunRecord& run : {older, newer, running})
            ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
    }
    const nlohmann::json page = Served(folder.Database(), "127.0.130.30");
    ASSERT_EQ(page["stations"].size(), 20u) << page;
    const nlohmann::json& three = page["stations"][2];
    EXPECT_EQ(three["address"], "10.0.0.33");
    EXPECT_EQ(three["release"], "00.02");
    EXPECT_EQ(three["package"], "KPLZ_MDX770RQ_R0039.bin");
    ASSERT_EQ(three["runs"].size(), 2u);
    EXPECT_EQ(three["runs"][0]["outcome"], "failed");
    // The failure text joins the failed target's two-digit number and name, the step and the code.
    EXPECT_EQ(three["runs"][0]["failure"], "02 SUB, Update of target, E8");
    EXPECT_EQ(three["runs"][1]["outcome"], "completed");
    EXPECT_EQ(page["stations"][4]["runs"][0]["outcome"], "not-ended");
    // A station without runs keeps its place with an empty list, which is what keeps the indexes
    // fixed.
    EXPECT_EQ(page["stations"][0]["runs"].size(), 0u);
    ASSERT_EQ(page["hours"].size(), 12u);
    // The counts are summed over the twelve hours because runs 40 and 5 minutes old may or may not
    // share an hour, depending on when the test starts.
    int completed = 0, failed = 0, notEnded = 0;
    for (const nlohmann::json& hour : page["hours"]) {
        completed += hour["completed"].get<int>();
        failed += hour["failed"].get<int>();
        notEnded += hour["notEnded"].get<int>();
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(notEnded, 1);  // counted apart, not lost from the chart
    // The path answers reads; a POST to it gets 405, method not allowed.
    EXPECT_EQ(Exchange(monitor.Address(), monitor.Port(),
                       "POST /history.json HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                  .status,
              405);
}

TEST_F(HistoryPage, FollowsNewRunsAndADatabaseStartedAgain)
{
    const int64_t now = WallClockMillis();
    // Each call opens a connection of its own and drops it on return, as a separate program would.
    // A failed ASSERT in here leaves the lambda and not the test.
    const auto store = [&](const std::string& uid, const std::string& station) {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        auto database = OpenHistoryDatabase(folder.Database(), true, status, error);
        ASSERT_TRUE(database) << error;
        RunRecord run = SampleRun(uid, IsoUtcTime(now - 60000), "completed");
        run.ended = IsoUtcTime(now - 30000);
        run.station = station;
        ASSERT_EQ(database->Store(run, error), HistoryWrite::Written) << error;
    };
    store("first", "04");
    const nlohmann::json first = Served(folder.Database(), "127.0.130.33");
    ASSERT_EQ(first["stations"][3]["runs"].size(), 1u) << first;
    // The page's next reads, until a change shows (a few of the monitor's polls at most).
    const auto servedUntil = [&](const std::function<bool(const nlohmann::json&)>& shows) {
        nlohmann::json page;
        // At most 100 tries, 200 ms apart, so about 20 seconds plus the replies. The last page is
        // returned even if the change did not show, so callers check it again.
        for (int i = 0; i < 100; ++i) {
            page = nlohmann::json::parse(Get(monitor.Address(), monitor.Port(), "/history.json").body, nullptr, false);
            if (shows(page)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return page;
    };
    store("second", "04");
    nlohmann::json page = servedUntil([](const nlohmann::json& p) { return p["stations"][3]["runs"].size() == 2; });
    EXPECT_EQ(page["stations"][3]["runs"].size(), 2u) << page;
    int completed = 0;
    for (const nlohmann::json& hour : page["hours"]) completed += hour["completed"].get<int>();
    EXPECT_EQ(completed, 2);

    // Set aside and started again: the new file is read, not the one the monitor had open.
    std::filesystem::rename(folder.Database(), folder.File("aside.sqlite"));
    // SQLite finds these two files by the database's name, so they have to move with it: left
    // behind, they would lie beside the new database. They exist only while the write-ahead log is
    // in use, hence the check.
    for (const char* suffix : {"-wal", "-shm"})
        if (std::filesystem::exists(folder.Database() + suffix))
            std::filesystem::rename(folder.Database() + suffix, folder.File(std::string("aside.sqlite") + suffix));
    // There is no file at the path now, so this starts a new database holding one run.
    store("third", "09");
    page = servedUntil([](const nlohmann::json& p) { return p["stations"][8]["runs"].size() == 1; });
    EXPECT_EQ(page["stations"][8]["runs"].size(), 1u) << page;
    // Station 04's two runs went with the file set aside; seeing them here would mean the old file
    // was still being read.
    EXPECT_EQ(page["stations"][3]["runs"].size(), 0u) << page;
}

TEST_F(HistoryPage, MissingOrDamagedHistoryIsAnEmptyPageOrSaysWhy)
{
    const nlohmann::json missing = Served(folder.File("none.sqlite"), "127.0.130.31");
    EXPECT_EQ(missing["stations"].size(), 20u);
    EXPECT_FALSE(missing.contains("problem"));
    // The fixture has one monitor, so it is stopped before Served starts it again on another file.
    monitor.Stop();
    {
        std::FILE* junk = std::fopen(folder.File("junk.sqlite").c_str(), "w");
        // 4096 times the letter j: a file of some size, but without the header SQLite looks for at
        // the start.
        std::fputs(std::string(4096, 'j').c_str(), junk);
        std::fclose(junk);
    }
    const nlohmann::json damaged = Served(folder.File("junk.sqlite"), "127.0.130.32");
    // value() gives an empty text when there is no problem entry, so that case fails as a plain
    // mismatch.
    EXPECT_THAT(damaged.value("problem", ""), HasSubstr("the run history " + folder.File("junk.sqlite")));
}

}  // namespace
