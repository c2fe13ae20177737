// One package format on both systems: kestrune-pack.exe under Wine writes
// the bytes the Linux kestrune-pack writes, each system's kestrune-cli loads
// the other's package, and a signature made on Windows verifies with minisign.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e_windows/windows_installation.h"
#include "support/minisign_tool.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class WindowsPackage : public WindowsInstallation {};

TEST_F(WindowsPackage, BothBuildsWriteTheSameBytesAndLoadEachOthers)
{
    BuildTwoTargetPackage(31);
    // The same manifest and images the Linux build used, so a difference in the result can come
    // only from the packer.
    for (const char* file : {"package.manifest", "main.bin", "sub.bin"}) fs::copy_file(home.File(file), Tools(file));
    const CliResult packed = Run("kestrune-pack", {"build", "package.manifest", "-o", "windows.bin"}, "pack");
    ASSERT_EQ(packed.status, 0) << packed.output;
    // Compares the whole files, so a time stamp or a system-dependent order in the format would
    // fail here.
    EXPECT_EQ(ReadBytes(Tools("windows.bin")), ReadBytes(home.File("package.bin")));

    // The new name keeps the two packages apart in C:\Tools.
    fs::copy_file(home.File("package.bin"), Tools("linux.bin"));
    const CliResult windowsReads = Cli("--package linux.bin versions", "windows-versions");
    EXPECT_EQ(windowsReads.status, 0) << windowsReads.output;
    fs::copy_file(Tools("windows.bin"), home.File("windows.bin"));
    const CliResult linuxReads = RunCli(home, "--package windows.bin versions");
    EXPECT_EQ(linuxReads.status, 0) << linuxReads.output;
    // Both outputs have LF line ends and the same expected rows, so one set of checks serves both
    // directions.
    for (const CliResult* reads : {&windowsReads, &linuxReads}) {
        EXPECT_THAT(reads->output, HasSubstr("01:MAIN         01.23"));
        EXPECT_THAT(reads->output, HasSubstr("02:SUB          02.05"));
    }
}

TEST_F(WindowsPackage, SignatureMadeOnWindowsVerifiesWithMinisign)
{
    MinisignKeyFiles keys;
    ASSERT_TRUE(MakeMinisignKeys(home.Path(), "release", &keys));
    // The secret key is passed by its bare name, which the program resolves in C:\Tools, where Run
    // starts it.
    fs::copy_file(keys.secretKey, Tools("release.key"));
    // 5000 pattern bytes and no real package: signing is expected to work on any content.
    ASSERT_TRUE(WriteBytes(Tools("package.bin"), PatternBytes(5000, 33)));
    // Run takes the arguments as a list, which keeps "release R0041" one argument; Cli would split
    // it at the blank.
    const CliResult signing =
        Run("kestrune-pack", {"sign", "package.bin", "-s", "release.key", "-t", "release R0041"}, "sign");
    ASSERT_EQ(signing.status, 0) << signing.output;
    std::string verified;
    EXPECT_TRUE(VerifyWithMinisign(Tools("package.bin"), keys.publicKey, &verified)) << verified;
    // The text given with -t has to come back from the verification, not just a good result.
    EXPECT_THAT(verified, HasSubstr("release R0041"));
}

}  // namespace
