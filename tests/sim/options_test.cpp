// kestrune-sim refuses a bad command line or scenario with a clear message.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "sim_harness.h"

namespace {

struct Outcome { int status; std::string stderrText; };

// Reads until the program closes its stderr, so this suits only runs that end by themselves. A
// failed popen or a death by signal gives -1, which no test here expects.
Outcome RunSim(const std::string& args) {
    // The order of the redirections matters: stderr goes to the pipe first, then stdout alone to
    // /dev/null. Swapped, both would be discarded and the message checks would find nothing.
    std::string command = std::string(KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim ") + args + " 2>&1 >/dev/null";
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int status = p ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(SimOptions, BadInputIsRefusedWithItsPlace) {
    TempDir dir;
    // With a null scenario no file is written and no --scenario is passed. In a message with
    // product.ini:2, the 2 is the line of the bad key in the scenario text.
    struct Case { const char* scenario; const char* args; const char* message; };
    const Case cases[] = {
        {nullptr, "--frobnicate", "unknown option --frobnicate"},
        {nullptr, "--error L:Q8", "CODE E0 to EE"},
        {nullptr, "--connect-baud 1234", "connect_baud must be"},
        {nullptr, "--target 21:version=1", "target ID 01 to 20"},
        {nullptr, "--pace slow", "--pace needs recorded, fast, or capped[:MS]"},
        {nullptr, "--pace capped:x", "--pace needs recorded, fast, or capped[:MS]"},
        {nullptr, "--patience 0", "--patience needs seconds, 1 to 3600"},
        {nullptr, "--replay /nonexistent/run.trace", "/nonexistent/run.trace: No such file or directory"},
        {"[product]\nslots = 21\n", "", "product.ini:2: [product] slots"},
        {"[target 02]\nvi_primary = short\n", "", "product.ini:2: [target 02] vi_primary: vi_primary must be exactly 20"},
        {"model = 9\n", "", "product.ini:1: expected key = value inside a [section]"},
        {"[gadgets]\nx = 1\n", "", "unknown section [gadgets]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string args = c.args;
        if (c.scenario) {
            std::string text = c.scenario;
            WriteBytes(dir / "product.ini", Bytes(text.begin(), text.end()));
            args += " --scenario " + (dir / "product.ini");
        }
        Outcome o = RunSim(args);
        // Status 2 means that the command line or scenario was refused; the tests below expect 1
        // when the options are well formed but the start fails.
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.stderrText.find(c.message), std::string::npos) << o.stderrText;
    }
}

TEST(SimOptions, UnreadableImageStopsTheStart) {
    Outcome o = RunSim("--target 01:image=/nonexistent/image.bin");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.stderrText.find("/nonexistent/image.bin cannot be read"), std::string::npos) << o.stderrText;
}

TEST(SimOptions, LinkDoesNotReplaceAFile) {
    TempDir dir;
    WriteBytes(dir / "precious", Bytes{1, 2, 3});
    Outcome o = RunSim("--link " + (dir / "precious"));
    EXPECT_EQ(o.status, 1);
    // The exit status alone is not enough: the file must still hold its three bytes.
    EXPECT_EQ(ReadBytes(dir / "precious"), (Bytes{1, 2, 3}));
}

}  // namespace
