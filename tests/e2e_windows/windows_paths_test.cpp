// Paths as a Windows user has them, beyond the ANSI code page: a package, a
// wire trace and kestrune-pack inspect in a Japanese and in an accented
// folder under C:\Tools, each named on the command line as it is.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

struct PathCase {
    const char* name;
    const char* folder;   // under C:\Tools, UTF-8
    const char* address;  // the product's own
};

class WindowsPaths : public WindowsInstallation, public ::testing::WithParamInterface<PathCase> {};

TEST_P(WindowsPaths, PackageTraceAndInspectKeepEveryCharacter)
{
    const PathCase& c = GetParam();
    BuildTwoTargetPackage(41);
    fs::create_directories(Tools(c.folder));
    fs::copy_file(home.File("package.bin"), Tools(std::string(c.folder) + "/package.bin"));
    const std::string folder = std::string("C:\\Tools\\") + c.folder;
    ASSERT_TRUE(product.Start(home, c.address, TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));

    const CliResult check = Run("kestrune-cli",
                                {"--package", folder + "\\package.bin", "--trace", folder + "\\trace.txt", "--link",
                                 "ethernet", "--ip", c.address, "check"},
                                "check");
    product.Stop();
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr("Communication check OK."));
    EXPECT_THAT(ReadWholeFile(Tools(std::string(c.folder) + "/trace.txt")), HasSubstr(c.address));
    // Nothing was written under a name with the characters lost.
    for (const auto& entry : fs::directory_iterator(wine.Tools()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("?"))) << entry.path();

    const CliResult inspect = Run("kestrune-pack", {"inspect", folder + "\\package.bin"}, "inspect");
    EXPECT_EQ(inspect.status, 0) << inspect.output;
    EXPECT_THAT(inspect.output, HasSubstr(folder + "\\package.bin ("));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsPaths,
                         ::testing::Values(PathCase{"Japanese", "ファーム", "127.0.29.11"},
                                           PathCase{"Accented", "Gerät Çà", "127.0.29.12"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
