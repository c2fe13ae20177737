// kestrune-monitor --serve as a client on the network meets it: what it
// refuses, what it sends, and that clients that stop reading or vanish hold
// up neither the other clients nor the monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "automatic/private_table.h"
#include "package/station_table.h"
#include "platform/shared_memory.h"
#include "served_monitor.h"

namespace {

// This path goes unquoted into the shell commands below, so the build folder's name must hold no
// spaces or shell characters.
const std::string Monitor = std::string(KESTRUNE_BUILD_DIR) + "/tools/monitor/kestrune-monitor";

// The value of one header in a reply's head. The line break before the name ties the match to the
// start of a line, so "Allow" cannot match inside another header's name or value. The match is
// case-sensitive, and an absent header gives "" just as an empty one does.
std::string HeaderValue(const std::string& head, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    // If no line break follows the value, find gives npos and substr stops at the end of the head.
    return head.substr(start, head.find("\r\n", start) - start);
}

// Runs a shell command; its exit status and what it printed.
CliResult RunCommand(const std::string& command)
{
    CliResult run;
    // The pipe carries standard output only; a caller that wants the error messages adds 2>&1 to
    // the command.
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    // Reading to the end comes first: pclose waits for the command, which could otherwise block on
    // a full pipe.
    const int status = pclose(pipe);
    // A shell that did not exit normally gives -1, which no real exit status (0 to 255) can equal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The document less what changes between two reads.
nlohmann::json Steady(nlohmann::json document)
{
    // The document came by value, so the caller's copy keeps these fields and can still be checked
    // for them.
    document.erase("readAt");
    document.erase("problem");
    for (auto& station : document["stations"])
        for (const char* key : {"heartbeatAt", "heartbeatAgeMs", "elapsedMs"}) station.erase(key);
    return document;
}

// Members are destroyed in reverse order, so the monitor goes before the home folder and the table
// it was using. Both the monitor and a CStationTable opened in a test work on the table that
// table_ names. Each test starts its monitor itself, because some need the table to exist first
// and others need it missing or forged.
class ServedPage : public ::testing::Test {
protected:
    PrivateStationTable table_{"kestrune-serve-test"};
    TestHome home_;
    ServedMonitor monitor_;
};

TEST_F(ServedPage, RefusesEverythingButAGetOfItsOwnFiles)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.1"));
    struct Case {
        const char* requestLine;
        int status;
    };
    // The method is judged first, so even "OPTIONS *" gets 405. A plain path that names no served
    // file gets 404. Dot segments, escaped slashes, backslashes, a NUL, a broken escape or a full
    // URL get 400, even where the path would resolve to a real file: /x/../monitor.js is refused
    // although /monitor.js is served. A query does not change which file is meant.
    const Case cases[] = {
        {"POST / HTTP/1.1", 405},
        {"PUT /stations.json HTTP/1.1", 405},
        {"DELETE /index.html HTTP/1.1", 405},
        {"PATCH /monitor.js HTTP/1.1", 405},
        {"OPTIONS * HTTP/1.1", 405},
        {"HEAD / HTTP/1.1", 405},
        {"TRACE / HTTP/1.1", 405},
        {"GET /nothing HTTP/1.1", 404},
        {"GET /etc/passwd HTTP/1.1", 404},
        {"GET /page/monitor.js HTTP/1.1", 404},
        {"GET /../etc/passwd HTTP/1.1", 400},
        {"GET /%2e%2E/etc/passwd HTTP/1.1", 400},
        {"GET /x/../monitor.js HTTP/1.1", 400},
        {"GET /./monitor.js HTTP/1.1", 400},
        {"GET /page%2fmonitor.js HTTP/1.1", 400},
        {"GET /page%2Fmonitor.js HTTP/1.1", 400},
        {"GET /page%5cmonitor.js HTTP/1.1", 400},
        {"GET /page\\monitor.js HTTP/1.1", 400},
        {"GET /monitor.js%00 HTTP/1.1", 400},
        {"GET /monitor.j%s HTTP/1.1", 400},
        {"GET http://example.org/ HTTP/1.1", 400},
        {"GET / HTTP/1.1", 200},
        {"GET /stations.json?seen=3 HTTP/1.1", 200},
    };
    for (const Case& c : cases) {
        const HttpReply reply =
            Exchange(monitor_.Address(), monitor_.Port(),
                     std::string(c.requestLine) + "\r\nHost: localhost\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, c.status) << c.requestLine << "\n" << reply.head << reply.body;
        // HTTP requires a 405 reply to list the allowed methods in Allow.
        if (c.status == 405) {
            EXPECT_EQ(HeaderValue(reply.head, "Allow"), "GET") << c.requestLine;
        }
        EXPECT_EQ(reply.head.find("Set-Cookie"), std::string::npos) << c.requestLine;
    }
}

TEST_F(ServedPage, SendsItsFilesUnderAStrictPolicyAndTheSameJsonAsTheCommand)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    table.SetStatusText(7, "Erasing...");
    table.SetCaption(7, "02/02 SUB");
    table.SetProgress(7, 35);
    // These two last bytes are not valid UTF-8 and could not stand in JSON as they are; the
    // document must bring them as the single character U+540D, checked at the end of this test.
    table.SetErrorText(8, "Firmware\x96\xBC");
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.2"));

    struct File {
        const char* path;
        const char* type;
        const char* contains;
    };
    // The first two paths give the same page, and each row looks for a different part of it.
    const File files[] = {
        {"/", "text/html; charset=utf-8", "<script src=\"/monitor.js\""},
        {"/index.html", "text/html; charset=utf-8", "<link rel=\"stylesheet\" href=\"/monitor.css\">"},
        {"/monitor.css", "text/css; charset=utf-8", "grid-template-columns"},
        {"/monitor.js", "text/javascript; charset=utf-8", "new EventSource(\"/events\")"},
    };
    for (const File& f : files) {
        const HttpReply reply = Get(monitor_.Address(), monitor_.Port(), f.path);
        ASSERT_EQ(reply.status, 200) << f.path;
        EXPECT_EQ(HeaderValue(reply.head, "Content-Type"), f.type) << f.path;
        // The whole policy is compared as one string, so a directive added, dropped or moved fails
        // here.
        EXPECT_EQ(HeaderValue(reply.head, "Content-Security-Policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
                  "base-uri 'none'; form-action 'none'; frame-ancestors 'none'")
            << f.path;
        EXPECT_EQ(HeaderValue(reply.head, "X-Content-Type-Options"), "nosniff");
        EXPECT_NE(reply.body.find(f.contains), std::string::npos) << f.path;
    }

    // /stations.json is the document of --json, texts decoded the same way.
    const HttpReply served = Get(monitor_.Address(), monitor_.Port(), "/stations.json");
    ASSERT_EQ(HeaderValue(served.head, "Content-Type"), "application/json");
    const nlohmann::json page = nlohmann::json::parse(served.body);
    EXPECT_TRUE(page["problem"].is_null());
    // The command reads the table on its own, so nothing may write to the table between the
    // request above and this run.
    const CliResult printed = RunCommand(Monitor + " --json");
    ASSERT_EQ(printed.status, 0);
    EXPECT_EQ(Steady(page), Steady(nlohmann::json::parse(printed.output)));
    // Stations count from 1 and the array from 0: station 7 is at index 6.
    EXPECT_EQ(page["stations"][6]["status"], "Erasing...");
    EXPECT_EQ(page["stations"][6]["progress"], 35);
    EXPECT_EQ(page["stations"][7]["error"], "Firmware\u540D");
}

TEST_F(ServedPage, SaysWhyTheTableIsMissingAndPicksItUpOnceAStationMakesIt)
{
    // No CStationTable is opened before this, so the monitor has to start without a table.
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.3"));
    const nlohmann::json before =
        nlohmann::json::parse(Get(monitor_.Address(), monitor_.Port(), "/stations.json").body);
    EXPECT_EQ(before["problem"], "station table " + table_.Name() +
                                     " does not exist yet (the first station that runs, kestrune /NN, creates it)");
    // All twenty stations are listed even when there is no table to read them from.
    EXPECT_EQ(before["stations"].size(), 20u);
    EXPECT_EQ(before["stations"][19]["station"], 20);

    const int stream = ConnectTo(monitor_.Address(), monitor_.Port());
    ASSERT_GE(stream, 0);
    const std::string request = "GET /events HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n\r\n";
    ASSERT_EQ(write(stream, request.data(), request.size()), ssize_t(request.size()));
    std::string received;
    ASSERT_TRUE(ReadUntil(stream, "does not exist yet", received, 5000)) << received;
    // The reply's head is in the same text, since nothing was read from the stream before.
    EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos) << received;

    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    table.SetStatusText(4, "Updating...");
    // Emptied so that the checks below see only what is read after the table was made.
    received.clear();
    EXPECT_TRUE(ReadUntil(stream, "\"status\":\"Updating...\"", received, 5000)) << received;
    EXPECT_NE(received.find("\"problem\":null"), std::string::npos);
    close(stream);
}

// A table another process planted, open to every user, with nineteen
// records claiming success: the page's document says it is refused and why,
// and holds none of its records. Once a station has made a table of its own,
// a record in it that no station writes comes as corrupt, never as it is.
TEST_F(ServedPage, APlantedTableIsRefusedAndAGarbageRecordIsCorrupt)
{
    int fd = shm_open(table_.Name().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The object gets the full table size, which leaves its mode as the reason for the refusal.
    ASSERT_EQ(ftruncate(fd, StationTableSize), 0);
    StationRecord forged{};
    CopyField(forged.statusText, StatusTextSize, "SUCCESS");
    SetProgressOf(forged, 2147483647);
    // Records lie back to back, 564 bytes each, so the last one written starts at 18 * 564 =
    // 10152. The twentieth is left as the zeros ftruncate made.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(pwrite(fd, &forged, sizeof forged, off_t(sizeof forged * i)), 564);
    // The umask can take bits from the mode given to shm_open but not from fchmod, so the object
    // has exactly the 0666 that the message below quotes.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.12"));
    const nlohmann::json refused =
        nlohmann::json::parse(Get(monitor_.Address(), monitor_.Port(), "/stations.json").body);
    EXPECT_EQ(refused["problem"], "station table refused: " + table_.Name() +
                                      " is open to others (mode 0666, where the tool makes 0660); remove it (rm "
                                      "/dev/shm" +
                                      table_.Name() + ") and start the station again");
    // Checked before the loop, which would pass without testing anything on an empty list.
    ASSERT_EQ(refused["stations"].size(), 20u);
    for (const auto& station : refused["stations"]) {
        EXPECT_EQ(station["status"], "") << station;
        EXPECT_EQ(station["progress"], 0) << station;
    }

    // The planted object must go first, or Open would meet it under the same name instead of
    // making a new one.
    RemoveSharedObject(table_.Name());
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    ASSERT_EQ(table.StoreRecord(5, forged), 1);
    nlohmann::json corrupt;
    // The running monitor needs time to notice the new table, so this asks up to 100 times, 50 ms
    // apart.
    for (int attempt = 0; attempt < 100; ++attempt) {
        corrupt = nlohmann::json::parse(Get(monitor_.Address(), monitor_.Port(), "/stations.json").body);
        if (corrupt["problem"].is_null()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(corrupt["problem"].is_null()) << corrupt;
    const auto& station = corrupt["stations"][4];
    // One impossible field condemns the whole record: the status SUCCESS is withheld too, and the
    // progress comes as 0, not cut down to 100.
    EXPECT_EQ(station["state"], "corrupt") << station;
    EXPECT_EQ(station["status"], "") << station;
    EXPECT_EQ(station["progress"], 0) << station;
    EXPECT_EQ(station["problem"], "its record holds what no station writes: progress 2147483647 (not 0-100)");
}

TEST_F(ServedPage, StreamsThatVanishOrStallHoldUpNobody)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.4"));

    // One client that never reads what it is sent.
    const int stalled = OpenStream(monitor_, true);
    ASSERT_GE(stalled, 0);

    // The second round shows that places come free. Without that, the stalled stream and twice
    // twenty would make 41, more than the 32 that fill every place in page_layout_test.cpp.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Twenty streams from four browsers, then gone: half closed, half reset as a crashed browser leaves them.
        std::vector<int> streams;
        for (int i = 0; i < 20; ++i) {
            // Four addresses in turn give five streams each.
            const int stream = OpenStream(monitor_, false, "127.0.98." + std::to_string(i % 4 + 1));
            ASSERT_GE(stream, 0) << "stream " << i;
            streams.push_back(stream);
        }
        for (size_t i = 0; i < streams.size(); ++i) {
            if (i % 2) {
                // Lingering for zero seconds makes close send a reset instead of the normal end of
                // a connection.
                const linger reset{1, 0};
                setsockopt(streams[i], SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            close(streams[i]);
        }
        // Meanwhile the table changes a lot: the stalled client's buffers fill up.
        for (int step = 0; step < 40; ++step) {
            // The letter moves on at each step, so every write is a real change of 500 characters.
            table.SetErrorText(1, std::string(500, char('a' + step % 26)).c_str());
            table.SetProgress(1, step);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Others are served at once, and a new stream gets the next change.
        EXPECT_EQ(Get(monitor_.Address(), monitor_.Port(), "/stations.json").status, 200);
        const int fresh = OpenStream(monitor_);
        ASSERT_GE(fresh, 0);
        // The word differs by round because the first round's word is still on the table in the
        // second, where it would prove nothing about a new change.
        table.SetStatusText(2, round ? "Verifying..." : "Switching...");
        std::string received;
        EXPECT_TRUE(ReadUntil(fresh, round ? "Verifying..." : "Switching...", received, 5000));
        close(fresh);
        // The dropped streams' places come free, or the second round could not open its twenty.
        std::this_thread::sleep_for(std::chrono::seconds(6));
    }
    close(stalled);
    EXPECT_TRUE(monitor_.Process().Running());
}

TEST_F(ServedPage, BadServeAddressesAreRefusedBeforeServing)
{
    struct Case {
        std::string arguments;
        int exit;
        std::string says;
    };
    // A port already taken, for the case that fails at listening.
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.5"));
    const std::string taken = "127.0.95.5:" + std::to_string(monitor_.Port());
    // A mistake in the arguments exits with 2, a failure to listen with 1.
    const Case cases[] = {
        {"--serve", 2, "--serve needs [ADDRESS:]PORT"},
        {"--serve 70000", 2, "\"70000\": the port must be a number from 0 to 65535"},
        {"--serve 1.2.3:8080", 2, "1.2.3 is not an IPv4 address"},
        {"--serve line-pc:8080", 2, "line-pc is not an IPv4 address"},
        {"--serve [::1]8080", 2, "an IPv6 address is written [ADDRESS]:PORT"},
        {"--serve 8080 --json", 2, "--serve goes alone"},
        {"--serve " + taken, 1, "cannot listen on " + taken + ": Address already in use"},
    };
    for (const Case& c : cases) {
        // RunCommand returns only when the command ends, so a case that began serving would hang
        // here.
        const CliResult run = RunCommand(Monitor + " " + c.arguments + " 2>&1");
        EXPECT_EQ(run.status, c.exit) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

}  // namespace
