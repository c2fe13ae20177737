// A technician's first serial mistakes, with the real program on real
// pseudo-terminals made by socat: a loopback plug (every byte given back)
// and a port with nothing behind it. The check says NG, and why, beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/e2e_support.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The expected reason is put together as reasonStart, then "COM1 (" + port + ")", then reasonEnd.
// In the second case a time stands before " s:", and the test leaves its value open.
struct LineCase {
    const char* name;
    const char* farEnd;  // socat's second address: what is behind the port
    const char* reasonStart;
    const char* reasonEnd;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it, a failure would print the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SerialLine : public ::testing::TestWithParam<LineCase> {};

}  // namespace

TEST_P(SerialLine, CheckSaysNgAndWhatTheLineShowed)
{
    const LineCase& c = GetParam();
    TestHome home;
    ASSERT_TRUE(WriteBytes(home.File("main.bin"), PatternBytes(600, 1)));
    ASSERT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(400, 2)));
    ASSERT_TRUE(BuildPackage(home, "[package]\ninfo_slots = 3\nlink_flags = 0x3\n\n" + MainAndSubRows))
        << ReadWholeFile(home.File("pack.txt"));

    const std::string port = home.File("com1");
    ChildProcess line;
    // socat picks a free pseudo-terminal whose name is not known beforehand; `link=` gives it the
    // fixed path in `port`.
    ASSERT_TRUE(line.Start({"/usr/bin/socat", "pty,raw,echo=0,link=" + port, c.farEnd}, home.Path(), {},
                           home.File("socat.txt")));
    // The link appears some time after socat starts. The wait ends as soon as it exists, or after
    // 250 x 20 ms = 5 s.
    for (int i = 0; i < 250 && !std::filesystem::exists(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(port)) << ReadWholeFile(home.File("socat.txt"));

    const CliResult check =
        RunCli(home, "--package package.bin --link rs232c --port COM1 check", {"KESTRUNE_COM1=" + port});
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_THAT(check.output, HasSubstr("Communication check NG!"));
    EXPECT_THAT(check.output, Not(HasSubstr("Communication check OK.")));
    const std::vector<std::string> reasons = LinesWith(check.output, c.reasonEnd);
    // Fatal, because `front()` on an empty vector is undefined.
    ASSERT_FALSE(reasons.empty()) << check.output;
    EXPECT_THAT(reasons.front(), ::testing::StartsWith(std::string(c.reasonStart) + "COM1 (" + port + ")"));
}

// The last argument turns each case's name into the test's name suffix, so names must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, SerialLine,
    ::testing::Values(LineCase{"LoopbackPlug", "PIPE", "",
                               " echoes what it is sent: a loopback plug or a wrong cable, not the product"},
                      LineCase{"NothingBehindThePort", "pty,raw,echo=0", "no answer on ",
                               " s: is the product on, the cable in, the port right?"}),
    [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });
