// kestrune-monitor --serve against clients that try to make it eat memory or
// go dark, and pages of other sites that try to read it: endless or slow
// request heads, Range lists, floods from one address, a foreign Host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "automatic/private_table.h"
#include "package/station_table.h"
#include "served_monitor.h"

namespace {

using Clock = std::chrono::steady_clock;

// fields goes in as it stands between Host and Connection, so each line in it must bring its own
// CRLF, as in "Range: bytes=0-0\r\n". Connection: close matters to the readers, which take the end
// of the connection as the end of the reply.
std::string Request(const std::string& path, const std::string& host, const std::string& fields = "")
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + fields + "Connection: close\r\n\r\n";
}

// Connections that send their head one byte a second and never finish it.
class SlowClients {
public:
    // A connection that fails is left out, so callers compare Count() with what they asked for:
    // three addresses with 16 each should give 48. All sockets are in the vector before the thread
    // starts and it doesn't change until the thread is joined, so both sides read it without a
    // lock.
    SlowClients(const ServedMonitor& monitor, const std::vector<std::string>& from, int each)
    {
        for (const std::string& address : from)
            for (int i = 0; i < each; ++i) {
                const int s = ConnectTo(monitor.Address(), monitor.Port(), 0, address);
                if (s >= 0) sockets_.push_back(s);
            }
        trickler_ = std::thread([this] {
            const std::string head = "GET / HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
            for (size_t at = 0; !stop_; ++at) {
                // Once the prepared head is sent, the value of X-Slow just grows by one 'a' a
                // second, and the blank line that would end the head never comes.
                const char byte = at < head.size() ? head[at] : 'a';
                // The monitor may have closed some of these already; without MSG_NOSIGNAL such a
                // send would raise SIGPIPE and end the test program. The result is ignored so that
                // the other sockets still get their byte.
                for (int s : sockets_) send(s, &byte, 1, MSG_NOSIGNAL);
                // The second is slept in ten parts, so the destructor waits about 100 ms for the
                // thread, not a whole second.
                for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SlowClients()
    {
        // The order matters: the thread must have ended before the sockets close, or it could send
        // into a descriptor number that has since been given to another connection.
        stop_ = true;
        trickler_.join();
        for (int s : sockets_) close(s);
    }
    // Counts the sockets that connected; it doesn't fall when the monitor closes some.
    size_t Count() const { return sockets_.size(); }
    // How many the monitor has answered or closed within the time.
    size_t Ended(int timeoutMs) const
    {
        size_t ended = 0;
        // One deadline for all sockets together. Those reached after it get a wait of 0, with
        // which ReadUntil returns without reading, and only the check below decides.
        const auto giveUp = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (int s : sockets_) {
            std::string received;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            // A text that no reply contains, so ReadUntil goes on until the connection ends or
            // time is up. The length 7 is needed: without it the string would stop at the leading
            // NUL and be empty, and an empty text is found at once.
            ReadUntil(s, std::string("\0never\0", 7), received, int(std::max<long long>(left, 0)));
            pollfd p{s, POLLIN, 0};
            char byte;
            // Peeking gives 0 when the monitor has closed and -1 after a reset, and both count as
            // ended. A socket with nothing to report fails the poll and counts as still open.
            if (poll(&p, 1, 0) == 1 && recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) ++ended;
        }
        return ended;
    }

private:
    std::vector<int> sockets_;
    // Atomic because the destructor sets it while the thread is reading it.
    std::atomic<bool> stop_{false};
    std::thread trickler_;
};

// One request from a source address of its own; the reply and how long it took.
HttpReply TimedGet(const ServedMonitor& monitor, const std::string& from, const std::string& path, long long& ms)
{
    const auto start = Clock::now();
    HttpReply reply;
    const int s = ConnectTo(monitor.Address(), monitor.Port(), 0, from);
    // If the connection fails, the reply keeps its default values and the caller's status check
    // reports it.
    if (s >= 0) {
        const std::string request = Request(path, monitor.Address());
        std::string received;
        if (write(s, request.data(), request.size()) == ssize_t(request.size()))
            ReadUntil(s, std::string("\0never\0", 7), received, 5000);
        close(s);
        // "HTTP/1.1 " is nine characters long, so the status is the three digits from position 9.
        if (received.rfind("HTTP/1.1 ", 0) == 0) {
            reply.status = std::stoi(received.substr(9, 3));
            // The head keeps the CRLF of its last field, so that fields can be searched for with
            // their line ends. With the blank line found at 100, the head is 102 bytes and the
            // body starts at 104.
            reply.head = received.substr(0, received.find("\r\n\r\n") + 2);
            reply.body = received.substr(reply.head.size() + 2);
        }
    }
    // Set on failure as well; it covers connecting, sending and reading until the connection
    // ended.
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return reply;
}

class PageLimits : public ::testing::Test {
protected:
    // Opens the table before a test starts its monitor, so /stations.json has one to read. A fatal
    // failure here makes GoogleTest skip the test body.
    void SetUp() override { ASSERT_EQ(table_.Open(), 1); }

    PrivateStationTable private_{"kestrune-limits-test"};
    CStationTable table_;
    TestHome home_;
    ServedMonitor monitor_;
};

TEST_F(PageLimits, LongHeadsAreRefusedAndRangesIgnored)
{
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.6"));
    const std::string& at = monitor_.Address();
    // Fetched without extra fields first, as the measure for the replies below.
    const HttpReply whole = Get(at, monitor_.Port(), "/monitor.js");
    ASSERT_EQ(whole.status, 200);

    std::string manyLines;
    // Each line is 104 to 106 bytes, so 200 of them make about 21 kB, well past the limit of 8192.
    for (int i = 0; i < 200; ++i) manyLines += "X-Filler-" + std::to_string(i) + ": " + std::string(90, 'f') + "\r\n";
    // The start is 15 characters and each ",0-" adds 3, so the loop stops at 7800 with about 2,600
    // ranges. With the other lines the head stays under 8192 bytes, so it is the ranges that are
    // tested and not the length limit.
    std::string ranges = "Range: bytes=0-";
    while (ranges.size() < 7800) ranges += ",0-";
    struct Case {
        const char* what;
        std::string fields;
        int status;
    };
    // HTTP lets a server ignore Range, so the ranges, well formed or not, must bring the plain
    // 200. If the first were honoured, it would bring a 206 with a single byte.
    const Case cases[] = {
        {"20 kB of header lines", manyLines, 431},
        {"one range", "Range: bytes=0-0\r\n", 200},
        {"2,600 ranges", ranges + "\r\n", 200},
        {"a range with If-Range", "If-Range: \"x\"\r\nRange: bytes=5-9\r\n", 200},
        {"a malformed range", "Range: lines=1-2\r\n", 200},
        {"a folded range", "Range: bytes=0-0,\r\n 1-1\r\n", 200},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Exchange(at, monitor_.Port(), Request("/monitor.js", at, c.fields));
        EXPECT_EQ(reply.status, c.status) << c.what << "\n" << reply.head;
        // Every reply, the gate's own too, carries the page's policy.
        EXPECT_NE(reply.head.find("\r\nContent-Security-Policy: default-src 'none';"), std::string::npos) << c.what;
        EXPECT_NE(reply.head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << c.what;
        if (c.status == 200) {
            // The whole file, once: no part, no multipart reply built in memory.
            EXPECT_EQ(reply.body.size(), whole.body.size()) << c.what;
            // Compared inside EXPECT_TRUE so that a mismatch doesn't print the script twice.
            EXPECT_TRUE(reply.body == whole.body) << c.what;
            EXPECT_EQ(reply.head.find("Content-Range"), std::string::npos) << c.what;
        } else {
            EXPECT_NE(reply.body.find("longer than 8192 bytes"), std::string::npos) << reply.body;
        }
    }
}

TEST_F(PageLimits, AnswersOneRequestPerConnectionWhateverFollowsItsHead)
{
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.11"));
    const std::string host = "Host: localhost\r\n";
    // A complete, valid request. Were it read as one, its reply would bring a second status line
    // and the station document.
    const std::string smuggled = "GET /stations.json HTTP/1.1\r\n" + host + "\r\n";
    struct Case {
        std::string request;
        int status;
    };
    // HTTP/1.0 may come without a Host, while other versions, bare line feeds and a space before a
    // colon get 400. Content-Length and Transfer-Encoding, even both at once, don't change the
    // answer to the head: GET stays 200 and POST stays 405.
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", 200},
        {"GET / HTTP/2.0\r\n" + host + "\r\n", 400},
        {"GET / HTTP/0.9\r\n" + host + "\r\n", 400},
        {"GET /\r\n\r\n", 400},
        {"GET / HTTP/1.1\nHost: localhost\n\n", 400},
        {"GET / HTTP/1.1\r\nHost : localhost\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n" + host + "\r\n" + smuggled, 200},
        {"GET / HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
         200},
        {"GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n" + smuggled,
         200},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
         405},
    };
    for (const Case& c : cases) {
        // Exchange splits at the first blank line, so a second reply would end up in the body,
        // where the two checks below look for it.
        const HttpReply reply = Exchange(monitor_.Address(), monitor_.Port(), c.request);
        EXPECT_EQ(reply.status, c.status) << c.request;
        // One reply, then the connection ends: nothing after a head is ever read as a request.
        EXPECT_EQ(reply.body.find("HTTP/1."), std::string::npos) << c.request;
        EXPECT_EQ(reply.body.find("\"stations\""), std::string::npos) << c.request;
    }
}

TEST_F(PageLimits, AnswersOnlyRequestsForItsOwnHostNames)
{
    // Each --allow-host adds one name to the served address and localhost.
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.7", {"--allow-host", "line-pc", "--allow-host", "10.9.8.7"}));
    const std::string port = std::to_string(monitor_.Port());
    struct Case {
        std::string fields;
        int status;
    };
    const Case cases[] = {
        {"Host: 127.0.95.7\r\n", 200},
        {"Host: 127.0.95.7:" + port + "\r\n", 200},
        {"Host: localhost:" + port + "\r\n", 200},
        {"Host: LOCALHOST\r\n", 200},
        {"Host: line-pc:8080\r\n", 200},
        {"Host: Line-PC\r\n", 200},
        {"Host: 10.9.8.7\r\n", 200},
        {"Host: evil.example\r\n", 421},
        {"Host: evil.example:" + port + "\r\n", 421},
        {"Host: 127.0.95.7.evil.example\r\n", 421},
        {"Host: localhost.evil.example\r\n", 421},
        {"Host: line-pc.evil.example\r\n", 421},
        {"Host: 127.0.0.1\r\n", 421},
        {"Host: [::1]\r\n", 421},
        {"Host: localhost:x\r\n", 421},
        {"Host: \r\n", 400},
        {"", 400},
        {"Host: localhost\r\nHost: evil.example\r\n", 400},
    };
    // The rule must hold for the page, the data and the stream alike; a gap in one of them would
    // let a foreign name read the stations.
    for (const std::string& path : {std::string("/stations.json"), std::string("/"), std::string("/events")}) {
        for (const Case& c : cases) {
            // A stream that is let in does not end: one of those is enough.
            if (path == "/events" && c.status == 200 && c.fields != cases[0].fields) continue;
            // An accepted stream stays open, so Exchange runs to its timeout and then parses what
            // has arrived. One second is enough for the status; replies that end get up to five.
            const HttpReply reply = Exchange(monitor_.Address(), monitor_.Port(),
                                             "GET " + path + " HTTP/1.1\r\n" + c.fields + "Connection: close\r\n\r\n",
                                             path == "/events" && c.status == 200 ? 1000 : 5000);
            EXPECT_EQ(reply.status, c.status) << path << " " << c.fields;
            if (c.status == 421) {
                // A refusal must not give away any station data.
                EXPECT_EQ(reply.body.find("station"), std::string::npos) << reply.body;
                // The names come in a fixed order: the served address, localhost, then the allowed
                // ones as given on the command line.
                EXPECT_NE(reply.body.find("answers to Host 127.0.95.7, localhost, line-pc or 10.9.8.7"),
                          std::string::npos)
                    << reply.body;
            }
        }
    }
    // HTTP/1.0 needs no Host; no browser sends a request without one.
    EXPECT_EQ(Exchange(monitor_.Address(), monitor_.Port(), "GET /stations.json HTTP/1.0\r\n\r\n").status, 200);
}

TEST_F(PageLimits, SlowClientsHoldUpNeitherPageLoadsNorTheTable)
{
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.8"));
    // 48 heads that never end, sixteen from each of three addresses.
    SlowClients slow(monitor_, {"127.0.97.1", "127.0.97.2", "127.0.97.3"}, 16);
    // Fatal, because with fewer slow clients the timings below would prove little.
    ASSERT_EQ(slow.Count(), 48u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Meanwhile the table and the page come at once, to another address and to one of theirs.
    for (const std::string& from : {std::string("127.0.97.4"), std::string("127.0.97.1")}) {
        for (const char* path : {"/stations.json", "/", "/monitor.js", "/monitor.css"}) {
            long long ms = 0;
            const HttpReply reply = TimedGet(monitor_, from, path, ms);
            EXPECT_EQ(reply.status, 200) << from << " " << path << "\n" << reply.head << reply.body;
            EXPECT_LT(ms, 2000) << from << " " << path;
        }
    }
    // Each slow head gets its 408 (or its place went to a request of its
    // address) within the head's time, though it never stopped sending.
    EXPECT_EQ(slow.Ended(6000), slow.Count());
    EXPECT_TRUE(monitor_.Process().Running());
}

TEST_F(PageLimits, OneAddressHoldsAtMostSixteenConnections)
{
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.9"));
    std::vector<int> streams;
    for (int i = 0; i < 16; ++i) {
        const int s = ConnectTo(monitor_.Address(), monitor_.Port(), 0, "127.0.97.5");
        ASSERT_GE(s, 0);
        const std::string request = "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n";
        std::string received;
        ASSERT_EQ(write(s, request.data(), request.size()), ssize_t(request.size()));
        // Waiting for the first event makes sure that each stream is established before the next
        // connects, so all sixteen places are held by streams and none by an unfinished head.
        ASSERT_TRUE(ReadUntil(s, "event: stations", received, 5000)) << i << "\n" << received;
        streams.push_back(s);
    }
    long long ms = 0;
    // The seventeenth connection from the same address. It is answered with a reason rather than
    // just dropped.
    const HttpReply refused = TimedGet(monitor_, "127.0.97.5", "/stations.json", ms);
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("Too many connections from 127.0.97.5 (at most 16)"), std::string::npos)
        << refused.body;
    EXPECT_NE(refused.head.find("\r\nContent-Security-Policy: "), std::string::npos);
    // Another address still gets in, so the limit is counted per address and not over all clients.
    EXPECT_EQ(TimedGet(monitor_, "127.0.97.6", "/stations.json", ms).status, 200);
    for (int s : streams) close(s);
}

// Some 9 MiB when nothing is wrong (some 33 MiB under the sanitizers); the
// header flood alone took more than 500 MiB before the gate.
constexpr long PeakLimitKilobytes = 64 * 1024;

TEST_F(PageLimits, MemoryStaysSmallUnderEveryAttackAtOnce)
{
    ASSERT_TRUE(monitor_.Start(home_, "127.0.95.10"));
    const std::string& at = monitor_.Address();
    const int port = monitor_.Port();
    // Lives to the end of the test, so the slow heads press on the monitor during both other
    // attacks.
    SlowClients slow(monitor_, {"127.0.97.7", "127.0.97.8", "127.0.97.9"}, 16);

    // 200 MB of header lines on one connection, for as long as the monitor takes them.
    std::atomic<long long> headerBytes{0};
    // Captures the test's locals by reference, so the thread has to be joined before they go out
    // of scope.
    std::thread flood([&] {
        const int s = ConnectTo(at, port, 0, "127.0.97.10");
        if (s < 0) return;
        const std::string start = "GET / HTTP/1.1\r\nHost: " + at + "\r\n";
        send(s, start.data(), start.size(), MSG_NOSIGNAL);
        const std::string line = "X-Flood: " + std::string(1000, 'x') + "\r\n";
        std::string block;
        while (block.size() < 64 * 1024) block += line;
        // Ends a flood that the monitor never cuts off; normally the send below fails first, once
        // the monitor has closed the connection.
        while (headerBytes < 200LL * 1000 * 1000) {
            const ssize_t n = send(s, block.data(), block.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            // Counts what the kernel took, including bytes that wait in socket buffers and that
            // the monitor never reads. That is why the bound below is 16 MiB and not near the 8192
            // bytes of a head.
            headerBytes += n;
        }
        close(s);
    });
    // 48 requests for /monitor.js with 2,600 ranges each.
    std::string ranges = "Range: bytes=0-";
    while (ranges.size() < 7800) ranges += ",0-";
    std::atomic<int> whole{0};
    std::vector<std::thread> rangers;
    // Four threads with twelve requests each make the 48, with at most four connections open at a
    // time, below the limit for one address.
    for (int t = 0; t < 4; ++t)
        rangers.emplace_back([&] {
            for (int i = 0; i < 12; ++i) {
                const HttpReply reply = Exchange(at, port, Request("/monitor.js", at, ranges + "\r\n"));
                // A reply that honoured the ranges would hold the file some 2,600 times over and
                // so exceed 64 KiB. The counter is atomic because all four threads add to it.
                if (reply.status == 200 && reply.body.size() < 64 * 1024) ++whole;
            }
        });
    flood.join();
    for (std::thread& t : rangers) t.join();
    EXPECT_EQ(whole, 48);
    EXPECT_LT(headerBytes, 16 * 1024 * 1024) << "the monitor took the whole flood";
    EXPECT_EQ(Get(at, port, "/stations.json").status, 200);

    // Stopped before the peak is read, so the figure covers the whole run, the last request
    // included.
    monitor_.Stop();
    const long peak = monitor_.Process().PeakKilobytes();
    std::printf("peak resident memory of the monitor under the three attacks: %ld kB\n", peak);
    // A peak of 0 would mean that nothing was measured, and it would pass the upper bound.
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, PeakLimitKilobytes);
}

}  // namespace
