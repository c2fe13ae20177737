// What a COM port of Wine reaches: the pseudo-terminal its registry entry
// names, with the updater's settings, time-outs and waiting-byte count; and
// how Wine reports a port that is missing or held by another program (the
// codes the Windows link has to name).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "e2e_windows/windows_build.h"
#include "e2e_windows/wine_prefix.h"

namespace {

// A Linux program at the other end of a pseudo-terminal that answers one line.
class AnsweringTerminal {
public:
    bool Start(const TestHome& home)
    {
        link_ = home.File("com1");
        if (!socat_.Start({"/usr/bin/socat", "PTY,link=" + link_ + ",raw,echo=0", "SYSTEM:read l; echo pong $l"}, "",
                          {}, home.File("socat.txt")))
            return false;
        for (int tick = 0; tick < 500; ++tick) {
            if (std::filesystem::exists(link_)) return true;
            usleep(10000);
        }
        return false;
    }
    const std::string& Link() const { return link_; }

private:
    ChildProcess socat_;
    std::string link_;
};

struct PortCase {
    const char* name;
    const char* port;
    bool heldExclusively;
    int status;
    const char* output;
};

class WinePorts : public ::testing::TestWithParam<PortCase> {};

TEST_P(WinePorts, ComPortReachesItsPseudoTerminal)
{
    const PortCase& c = GetParam();
    TestHome home;
    AnsweringTerminal terminal;
    ASSERT_TRUE(terminal.Start(home));
    int held = -1;
    if (c.heldExclusively) {
        // As the Linux updater holds its port.
        held = open(terminal.Link().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
    }
    WinePrefix wine;
    wine.MapComPort(1, terminal.Link());
    ASSERT_TRUE(wine.Start()) << wine.Error();
    const CliResult run =
        wine.RunProgram(WindowsTestTool("com-probe"), {c.port, "ping"}, home.Path(), home.File("probe.txt"), 120);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_EQ(run.output, c.output);
    if (held >= 0) close(held);
}

INSTANTIATE_TEST_SUITE_P(Wine, WinePorts,
                         ::testing::Values(PortCase{"Answers", "COM1", false, 0, "answer: pong ping\r\n"},
                                           // ERROR_LOCK_VIOLATION: Wine's word for a terminal another program holds.
                                           PortCase{"HeldByAnotherProgram", "COM1", true, 1, "open COM1: error 33\r\n"},
                                           // ERROR_FILE_NOT_FOUND: no such port.
                                           PortCase{"NotMapped", "COM7", false, 1, "open COM7: error 2\r\n"}),
                         [](const ::testing::TestParamInfo<PortCase>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
