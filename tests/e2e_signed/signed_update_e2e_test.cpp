// kestrune-cli against kestrune-sim with trusted keys: a package signed by
// minisign is listed with its release and written into the product; a package
// whose signature fails never opens a connection to the product.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/e2e_support.h"
#include "support/manifests.h"
#include "support/minisign_tool.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// The fixture builds a two-target package in a fresh home, signs it with a key that the home
// trusts, and offers Update to run it against a simulated product. One test takes that package
// through to the written images. The parameterized test first lets a Refusal row spoil the package
// or its signature, then makes the same Update call and expects the load to be refused with the
// row's reason.
const std::string TwoTargetManifest = std::string(R"([package]
info_slots   = 2
connect_baud = 0
link_flags   = 0x3

)") + MainAndSubRows;

// Two slots here match info_slots = 2 in the manifest.
const std::vector<std::string> TwoTargetProduct{"--targets", "01,02", "--slots", "2", "--target", "01:check=1",
                                                "--target", "02:check=2"};

class SignedUpdate : public ::testing::Test {
protected:
    // The order matters: the images must exist before the package is built, and signing comes last
    // because the signature covers the finished package's bytes. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        image = PatternBytes(3000, 7);
        ASSERT_TRUE(WriteBytes(home.File("main.bin"), image));
        ASSERT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(1000, 8)));
        ASSERT_TRUE(BuildPackage(home, TwoTargetManifest)) << ReadWholeFile(home.File("pack.txt"));
        fs::create_directories(home.File("keys"));
        ASSERT_TRUE(MakeMinisignKeys(home.File("keys"), "release", &keys));
        // Only the "release" key is trusted; a key pair merely created in the keys folder is not.
        ASSERT_TRUE(TrustKey(home.Path(), keys));
        ASSERT_TRUE(SignWithMinisign(home.File("package.bin"), keys, false, "release R0039"));
    }
    // EXPECT is used because ASSERT macros cannot return from a function with a result. The
    // product is stopped before returning, since the tests read its dumps and transcript
    // afterwards.
    CliResult Update(const std::string& address)
    {
        EXPECT_TRUE(product.Start(home, address, TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
        CliResult result = RunCli(home, "--package package.bin --link ethernet --ip " + address +
                                            " --check sum --skip-same off --backup off update");
        product.Stop();
        return result;
    }
    // Takes the last word of the public key file's first line, the comment in which minisign puts
    // the key ID. Without a space, rfind gives npos, npos + 1 wraps to 0 and the whole line is
    // returned.
    std::string KeyId() const
    {
        std::ifstream in(keys.publicKey);
        std::string comment;
        std::getline(in, comment);
        return comment.substr(comment.rfind(' ') + 1);
    }

    TestHome home;
    SimulatedProduct product;
    MinisignKeyFiles keys;
    std::vector<uint8_t> image;
};

TEST_F(SignedUpdate, SignedPackageIsListedWithItsReleaseAndWrittenIntoTheProduct)
{
    const CliResult versions = RunCli(home, "--package package.bin versions");
    EXPECT_EQ(versions.status, 0) << versions.output;
    EXPECT_THAT(versions.output, HasSubstr("Signed by key " + KeyId() + ": release R0039\n"));

    const CliResult run = Update("127.0.19.1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Update completed."));
    // "Signature check" opens the refusal message, so a good signature must not print it.
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("Signature check")));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), image);
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), PatternBytes(1000, 8));
}

struct Refusal {
    const char* name;
    const char* address;
    // Runs after SetUp, on a package that is already built and validly signed. It gets only the
    // home, because the table exists outside the fixture.
    std::function<void(const TestHome&)> spoil;
    const char* reason;
};

// A negative offset counts from the end: -1 is the last byte, 0 the first. XOR with 0x20 flips one
// bit, so the byte differs while the file keeps its length; 0x4B becomes 0x6B.
void FlipByte(const std::string& path, std::streamoff at)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at, at < 0 ? std::ios::end : std::ios::beg);
    char c = 0;
    file.get(c);
    // Reading moved the position one byte on, so it is set back; a file stream also needs a seek
    // between reading and writing.
    file.seekp(at, at < 0 ? std::ios::end : std::ios::beg);
    file.put(char(c ^ 0x20));
}

const Refusal Refusals[] = {
    {"ByteOfTheImage", "127.0.19.2", [](const TestHome& home) { FlipByte(home.File("package.bin"), -1); },
     "its bytes do not match the signature"},
    {"ByteOfTheTitle", "127.0.19.3", [](const TestHome& home) { FlipByte(home.File("package.bin"), 0); },
     "its bytes do not match the signature"},
    {"UntrustedKey", "127.0.19.4",
     [](const TestHome& home) {
         MinisignKeyFiles other;
         // A failed ASSERT leaves only this lambda; the test that called it goes on.
         ASSERT_TRUE(MakeMinisignKeys(home.File("keys"), "other", &other));
         // The new signature does match the package, so only the missing trust in its key can
         // cause the refusal.
         ASSERT_TRUE(SignWithMinisign(home.File("package.bin"), other));
     },
     "which is not among the trusted keys in"},
    {"TruncatedSignature", "127.0.19.5",
     [](const TestHome& home) { fs::resize_file(home.File("package.bin.minisig"), 100); }, "is malformed"},
    {"AnotherPackagesSignature", "127.0.19.6",
     [](const TestHome& home) {
         const std::string other = home.File("other.bin");
         ASSERT_TRUE(WriteBytes(other, PatternBytes(64, 3)));
         // Names the trusted pair by its paths, as the fixture's keys member is out of reach here.
         // The signature is thus from a trusted key, but over 64 other bytes.
         MinisignKeyFiles keys{home.File("keys/release.pub"), home.File("keys/release.key")};
         ASSERT_TRUE(SignWithMinisign(other, keys));
         // SetUp already left a signature under this name, and copy_file would throw without
         // overwrite_existing.
         fs::copy_file(other + ".minisig", home.File("package.bin.minisig"), fs::copy_options::overwrite_existing);
     },
     "its bytes do not match the signature"},
    {"MissingSignature", "127.0.19.7", [](const TestHome& home) { fs::remove(home.File("package.bin.minisig")); },
     "it has no signature file"},
};

// SignedUpdate already derives from Test, so WithParamInterface adds just the parameter;
// TestWithParam would bring in a second Test base.
class SignedUpdateRefusal : public SignedUpdate, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SignedUpdateRefusal, RefusesTheLoadWithItsReasonAndOpensNoConnection)
{
    GetParam().spoil(home);
    const CliResult run = Update(GetParam().address);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Processing error of open update file!\nSignature check of " +
                                      home.File("package.bin") + ": "));
    EXPECT_THAT(run.output, HasSubstr(GetParam().reason));
    // The product heard nothing: no text command, no frame, nothing written.
    const std::string transcript = product.Transcript();
    // The started and stopped lines must account for every transcript line that contains a space.
    // With one of each, both sides are 2; a single logged command or connection would make the
    // right side 3.
    EXPECT_EQ(LinesWith(transcript, "product started").size() + LinesWith(transcript, "product stopped").size(),
              LinesWith(transcript, " ").size())
        << transcript;
    EXPECT_TRUE(ReadBytes(product.DumpFile("target01.bin")).empty());
    EXPECT_FALSE(fs::exists(home.File("Work/firmdata00.bin")));
}

// The row's name becomes part of the test's name, so it must be unique and contain only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Spoiled, SignedUpdateRefusal, ::testing::ValuesIn(Refusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
