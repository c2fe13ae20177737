// Signed packages under Wine as on Linux: the trusted keys in
// C:\Tools\trusted-keys, a signed package listed with its release, and an
// altered or unsigned one refused with the Linux texts and exit code.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "e2e_windows/windows_installation.h"
#include "support/minisign_tool.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Changes one byte and keeps the file's length. A negative offset counts from the end, so -1 is
// the last byte. XOR with 0x20 always alters the value, for example 0x41 to 0x61.
void FlipByte(const std::string& path, std::streamoff at)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at, at < 0 ? std::ios::end : std::ios::beg);
    char c = 0;
    file.get(c);
    // Reading moved the position one byte on, so it has to be set back; a file stream also needs a
    // seek between reading and writing.
    file.seekp(at, at < 0 ? std::ios::end : std::ios::beg);
    file.put(char(c ^ 0x20));
}

// One row: what is done to the signed package, then the exit code and a text the output must
// contain.
struct SignedCase {
    const char* name;
    std::function<void(const std::string& package)> spoil;
    int status;
    const char* text;
};

class WindowsSigned : public WindowsInstallation, public ::testing::WithParamInterface<SignedCase> {};

TEST_P(WindowsSigned, PackageIsCheckedAgainstTheTrustedKeys)
{
    BuildTwoTargetPackage(41);
    MinisignKeyFiles keys;
    ASSERT_TRUE(MakeMinisignKeys(home.Path(), "release", &keys));
    ASSERT_TRUE(SignWithMinisign(home.File("package.bin"), keys, false, "release R0039"));
    // The key is trusted in every case, so a refusal is not due to an unknown key.
    ASSERT_TRUE(TrustKey(wine.Tools(), keys));
    fs::copy_file(home.File("package.bin"), Tools("package.bin"));
    fs::copy_file(home.File("package.bin.minisig"), Tools("package.bin.minisig"));
    // Works on the copies in C:\Tools after signing, so the signature still belongs to the
    // unaltered bytes.
    GetParam().spoil(Tools("package.bin"));

    const CliResult run = Cli("--package package.bin versions");
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().text));
    if (GetParam().status != 0) {
        // The two lines must follow each other directly; the plain \n matches because Run has
        // removed the CR.
        EXPECT_THAT(run.output, HasSubstr("Processing error of open update file!\nSignature check of "));
    }
}

// Accepted is the control case: with nothing spoiled the same steps must succeed, which ties the
// other two refusals to their one change.
INSTANTIATE_TEST_SUITE_P(
    Wine, WindowsSigned,
    ::testing::Values(SignedCase{"Accepted", [](const std::string&) {}, 0, ": release R0039\n"},
                      SignedCase{"ByteOfTheImageAltered", [](const std::string& package) { FlipByte(package, -1); }, 2,
                                 "its bytes do not match the signature"},
                      SignedCase{"SignatureMissing",
                                 [](const std::string& package) { fs::remove(package + ".minisig"); }, 2,
                                 "it has no signature file"}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
