// COM ports as Windows numbers them: past COM8 (where USB adapters land) up
// to COM256, in each spelling a Windows user types, reach the product.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;

namespace {

struct PortSpelling {
    const char* name;
    const char* port;
};

class WindowsComPorts : public WindowsInstallation, public ::testing::WithParamInterface<PortSpelling> {};

TEST_P(WindowsComPorts, PortPastCom8ReachesTheProduct)
{
    BuildTwoTargetPackage(51);
    std::filesystem::copy_file(home.File("package.bin"), Tools("package.bin"));
    ASSERT_TRUE(product.Start(home, "", {"--targets", "01,02"})) << ReadWholeFile(home.File("sim.txt"));
    const CliResult run = Run(
        "kestrune-cli", {"--package", "package.bin", "--link", "rs232c", "--port", GetParam().port, "check"}, "check");
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Communication check OK."));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsComPorts,
                         ::testing::Values(PortSpelling{"Com12", "COM12"},
                                           PortSpelling{"DevicePathCom12", "\\\\.\\COM12"},
                                           PortSpelling{"LowerCaseCom12", "com12"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

class WindowsComPortRange : public WindowsInstallation {};

// Past COM256 there is no port Windows would make.
TEST_F(WindowsComPortRange, PortPastCom256IsRefused)
{
    const CliResult run = Cli("--link rs232c --port COM257 check");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_THAT(run.output, HasSubstr("--port takes COM1 to COM256, not COM257"));
}

}  // namespace
