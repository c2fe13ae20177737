// kestrune-cli.exe under Wine writes the Linux kestrune-sim over Ethernet on
// a loopback address and over COM1 (the product's pseudo-terminal), from a
// package the Linux kestrune-pack made and a release engineer signed.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e_windows/windows_installation.h"
#include "support/minisign_tool.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

struct LinkCase {
    const char* name;
    const char* address;  // empty: the serial line
    const char* options;
};

class WindowsUpdate : public WindowsInstallation, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WindowsUpdate, SignedPackageIsWrittenIntoTheProduct)
{
    BuildTwoTargetPackage(21);
    MinisignKeyFiles keys;
    ASSERT_TRUE(MakeMinisignKeys(home.Path(), "release", &keys));
    ASSERT_TRUE(SignWithMinisign(home.File("package.bin"), keys, false, "release R0039"));
    ASSERT_TRUE(TrustKey(wine.Tools(), keys));
    fs::copy_file(home.File("package.bin"), Tools("package.bin"));
    // The signature travels beside the package under the package's name plus .minisig.
    fs::copy_file(home.File("package.bin.minisig"), Tools("package.bin.minisig"));

    // With an empty address the product serves home/com1, which SetUp mapped to COM1.
    ASSERT_TRUE(product.Start(home, GetParam().address, TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    const CliResult run = Cli(std::string("--package package.bin ") + GetParam().options +
                              " --check sum --skip-same off --backup off update");
    // Stopped before its dumps are read, so nothing can still change them.
    product.Stop();
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    // MAIN has 3000 bytes from seed 21 and SUB 1000 from seed 22, so swapped targets would show as
    // a difference.
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), MainImage());
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), SubImage());
}

// The name becomes the end of the test's name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Wine, WindowsUpdate,
                         ::testing::Values(LinkCase{"Ethernet", "127.0.29.1", "--link ethernet --ip 127.0.29.1"},
                                           LinkCase{"Com1", "", "--link rs232c --port COM1 --baud 115200"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
