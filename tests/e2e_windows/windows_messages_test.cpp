// What the Windows programs tell a Windows user: their help speaks of
// Windows' ports and folders, not of Linux devices and paths, and a feature
// this build lacks is refused with the exit code the README gives.
#include <gmock/gmock.h>

#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct ProgramSays {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> says;
    std::vector<std::string> never;
};

class WindowsMessages : public WindowsInstallation, public ::testing::WithParamInterface<ProgramSays> {};

TEST_P(WindowsMessages, SpeakOfWindows)
{
    const ProgramSays& c = GetParam();
    const CliResult run = Run(c.program, c.arguments, "said");
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.says) EXPECT_THAT(run.output, HasSubstr(text));
    for (const std::string& text : c.never) EXPECT_THAT(run.output, Not(HasSubstr(text)));
}

const std::vector<std::string> LinuxWords{"/dev/tty", "KESTRUNE_COM", "/usr/share", "/UpdateInformation"};

INSTANTIATE_TEST_SUITE_P(
    Wine, WindowsMessages,
    ::testing::Values(
        ProgramSays{"CliHelp", "kestrune-cli", {"--help"}, 0, {"--port COM1..COM256"}, LinuxWords},
        ProgramSays{"CliPorts", "kestrune-cli", {"ports"}, 0, {"--port COMn opens:"}, LinuxWords},
        ProgramSays{"PackHelp", "kestrune-pack", {"--help"}, 0, {"examples\\demo\\demo.manifest"}, LinuxWords},
        ProgramSays{"MonitorHelp", "kestrune-monitor", {"--help"}, 0, {"UpdateInformation"}, LinuxWords},
        ProgramSays{
            "MonitorMqtt", "kestrune-monitor", {"--mqtt", "mqtt://127.0.0.1"}, 3, {"MQTT is not in this build"}, {}}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
