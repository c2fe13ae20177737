// The loader with trusted keys: packages signed by the real minisign tool
// load; every way a package or its signature can be wrong refuses it with
// the open failure's message and the reason, and leaves no unpacked image.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "package/package_fixture.h"
#include "package/package_loader.h"
#include "support/minisign_tool.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

namespace fs = std::filesystem;

// A signature refusal opens with the same first line as a package that cannot be opened. The
// reason on the next line tells them apart.
constexpr const char* OpenFailure = "Processing error of open update file!";

// Two images and bytes after the last one, which the signature covers too.
PackageText TwoImages()
{
    // Both rows keep the default range of 4 bytes, matching "abcd" and "wxyz". The bytes after the
    // last image are not added here: tests that want them append "tail" to Bytes().
    PackageText text;
    text.rows = {RowFields{}, RowFields{}};
    text.rows[1].id = "02";
    text.rows[1].name = "SUB";
    text.images = {"abcd", "wxyz"};
    return text;
}

// The key id minisign wrote into the public key's comment line.
std::string KeyIdOf(const MinisignKeyFiles& keys)
{
    std::ifstream in(keys.publicKey);
    std::string comment;
    std::getline(in, comment);
    // The id is the last word of the line. If the file cannot be read, the line is empty, rfind
    // gives npos, npos + 1 wraps to 0 and the result is an empty string, which then fails the
    // comparison in the test.
    return comment.substr(comment.rfind(' ') + 1);
}

// Gives each test its own minisign key pair, already trusted for the test's home. A test writes
// and signs a package with WriteSigned, may spoil it, then loads it with LoadAgain and checks a
// refusal with ExpectRefused. Put and Get are public because the spoil functions in Refusals are
// not members of the class.
class SignedLoad : public PackageTest {
public:
    void Put(const std::string& path, const std::string& bytes) const { WriteFile(path, bytes); }
    std::string Get(const std::string& path) const { return ReadFile(path); }

protected:
    void SetUp() override
    {
        // The base has to run first, since home is used right after it. A failed assertion here
        // makes googletest skip the test body, so no test runs without its keys.
        PackageTest::SetUp();
        fs::create_directories(home + "keys");
        ASSERT_TRUE(MakeMinisignKeys(home + "keys", "line", &keys));
        ASSERT_TRUE(TrustKey(home, keys));
    }

    void WriteSigned(const std::string& bytes, bool legacy = false)
    {
        // The package must be on disk before signing, because minisign signs the file and puts
        // package.bin.minisig beside it. The trusted comment is fixed: the load test compares it
        // and ChangedTrustedComment searches for its R0039.
        WriteFile(packagePath, bytes);
        ASSERT_TRUE(SignWithMinisign(packagePath, keys, legacy, "release R0039"));
    }
    // Loads package.bin exactly as it stands. Unlike Load, it takes no bytes to write, so a
    // spoiled package or signature stays spoiled.
    int LoadAgain() { return LoadPackage(packagePath, false, "", data, owner); }
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        // A missing work folder counts as empty, so the check holds whether the loader refuses
        // before making the folder or removes its images afterwards.
        if (fs::exists(home + "Work"))
            for (const auto& entry : fs::directory_iterator(home + "Work")) names.push_back(entry.path().filename());
        return names;
    }
    // One refusal: the open failure's message, then the file and the reason; nothing unpacked.
    void ExpectRefused(const std::string& reason)
    {
        // This has to be a fatal check, because the lines below index the first error. It ends
        // only this helper, not the calling test.
        ASSERT_EQ(owner.Errors().size(), 1u) << ::testing::PrintToString(owner.events);
        EXPECT_THAT(owner.Errors()[0],
                    StartsWith(std::string(OpenFailure) + "\nSignature check of " + packagePath + ": "));
        EXPECT_THAT(owner.Errors()[0], HasSubstr(reason));
        // The reason must be kept in the data as well as shown to the user, and no row may still
        // point to an image.
        EXPECT_THAT(data.signature.refusal, HasSubstr(reason));
        EXPECT_FALSE(data.signature.verified);
        EXPECT_TRUE(WorkFiles().empty()) << ::testing::PrintToString(WorkFiles());
        for (const TargetEntry& row : data.targets) EXPECT_EQ(row.imagePath, "");
    }

    // The trusted pair: its public half goes to the key folder in SetUp, and WriteSigned signs
    // with it.
    MinisignKeyFiles keys;
};

class SignedLoadForms : public SignedLoad, public ::testing::WithParamInterface<bool> {};

TEST_P(SignedLoadForms, LoadsWithTheKeyAndTheTrustedComment)
{
    const bool legacy = GetParam();
    // "tail" lies after the last image but inside the signed file, so the loader has to read on to
    // the end of the file for the signature to match.
    WriteSigned(TwoImages().Bytes() + "tail", legacy);
    ASSERT_EQ(LoadAgain(), 1) << ::testing::PrintToString(owner.events);
    EXPECT_TRUE(data.signature.verified);
    EXPECT_EQ(data.signature.keyId, KeyIdOf(keys));
    EXPECT_EQ(data.signature.trustedComment, "release R0039");
    EXPECT_EQ(ReadFile(data.targets[1].imagePath), "wxyz");
    EXPECT_TRUE(owner.Errors().empty());
    // A check that passes is silent: neither a progress message nor an error mentions it.
    for (const std::string& event : owner.events) EXPECT_THAT(event, ::testing::Not(HasSubstr("Signature check")));
}

// The parameter is the legacy flag of WriteSigned: false gives minisign's prehashed form, true the
// older one that signs the file itself. Both must load.
INSTANTIATE_TEST_SUITE_P(Minisign, SignedLoadForms, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Legacy" : "Prehashed"; });

struct Refusal {
    // Becomes part of the test's name, so it must be unique and may hold only letters, digits and
    // underscores.
    const char* name;
    // Spoils a signed package.bin (and its signature) in the test's home.
    std::function<void(SignedLoad&, const std::string& home, const MinisignKeyFiles& keys)> spoil;
    // Only a part of the message, looked for with HasSubstr, so the entries need not repeat paths
    // or key ids.
    const char* reason;
};

void ChangeByte(const std::string& path, std::size_t offsetFromEnd)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    // Offset 0 is the last byte. In a file of 100 bytes, offset 4 gives position 95, the byte just
    // before the last four.
    const std::streamoff at = std::streamoff(file.tellg()) - std::streamoff(offsetFromEnd) - 1;
    file.seekg(at);
    char c = 0;
    file.get(c);
    // Reading moved the position on by one, and a file stream needs a seek between a read and a
    // write. Flipping the lowest bit changes the byte whatever it was and keeps the file's length.
    file.seekp(at);
    file.put(char(c ^ 0x01));
}

void ChangeFirstByte(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.put('t');  // "TEST PACKAGE": the title is read but holds to no rule
}

// Each entry spoils one thing in an otherwise good signed package, so its reason can come only
// from that change. The entries that alter the package itself keep its length and layout, which
// leaves the signature as the only thing that can refuse it.
const Refusal Refusals[] = {
    {"ByteOfTheHeader",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) { ChangeFirstByte(home + "package.bin"); },
     "its bytes do not match the signature"},
    {"ByteOfAnImage",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) {
         // "tail" takes offsets 0 to 3, so offset 4 is the "z" of "wxyz", which becomes "{".
         ChangeByte(home + "package.bin", 4);  // the last image's last byte, before "tail"
     },
     "its bytes do not match the signature"},
    {"ByteAfterTheLastImage",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) { ChangeByte(home + "package.bin", 0); },
     "its bytes do not match the signature"},
    {"UntrustedKey",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) {
         // The second pair is never passed to TrustKey. Signing again replaces the signature file
         // with one that is valid in itself but made by an unknown key.
         MinisignKeyFiles other;
         ASSERT_TRUE(MakeMinisignKeys(home + "keys", "other", &other));
         ASSERT_TRUE(SignWithMinisign(home + "package.bin", other));
     },
     "which is not among the trusted keys in"},
    {"TruncatedSignature",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) {
         fs::resize_file(home + "package.bin.minisig", fs::file_size(home + "package.bin.minisig") / 2);
     },
     "package.bin.minisig is malformed"},
    {"AnotherPackagesSignature",
     [](SignedLoad& test, const std::string& home, const MinisignKeyFiles& keys) {
         // The other package is signed with the trusted key and has the same length, so both key
         // and signature file are in order and only the signed bytes differ.
         PackageText other = TwoImages();
         other.images[0] = "ABCD";
         test.Put(home + "other.bin", other.Bytes() + "tail");
         ASSERT_TRUE(SignWithMinisign(home + "other.bin", keys));
         fs::copy_file(home + "other.bin.minisig", home + "package.bin.minisig", fs::copy_options::overwrite_existing);
     },
     "its bytes do not match the signature"},
    {"MissingSignature",
     [](SignedLoad&, const std::string& home, const MinisignKeyFiles&) { fs::remove(home + "package.bin.minisig"); },
     "it has no signature file"},
    {"ChangedTrustedComment",
     [](SignedLoad& test, const std::string& home, const MinisignKeyFiles&) {
         std::string text = test.Get(home + "package.bin.minisig");
         // The new text has the same length and the package is untouched, so its own signature
         // still matches. minisign signs the trusted comment separately, and that second signature
         // is the one that fails.
         text.replace(text.find("R0039"), 5, "R0040");
         test.Put(home + "package.bin.minisig", text);
     },
     "the comment was changed"},
};

class SignedLoadRefusal : public SignedLoad, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SignedLoadRefusal, RefusesWithTheReasonAndLeavesNothingUnpacked)
{
    WriteSigned(TwoImages().Bytes() + "tail");
    // Spoiling has to come after signing, otherwise the signature would cover the changed bytes
    // and the package would load.
    GetParam().spoil(*this, home, keys);
    EXPECT_EQ(LoadAgain(), 0);
    ExpectRefused(GetParam().reason);
    EXPECT_EQ(owner.events.back(), "close");
}

INSTANTIATE_TEST_SUITE_P(Spoiled, SignedLoadRefusal, ::testing::ValuesIn(Refusals),
                         [](const auto& param) { return std::string(param.param.name); });

// What the loader unpacks is what it checked: a package rewritten in place
// while it is being unpacked (after any check of the file beforehand would
// have passed) is refused.
TEST_F(SignedLoad, PackageRewrittenWhileItIsUnpackedIsRefused)
{
    PackageText text = TwoImages();
    const std::size_t imageSize = 256 * 1024;  // well past any read-ahead of the stream
    // 0004FFFF - 00010000 + 1 is 0x40000, or 262144 bytes, equal to imageSize. The area of
    // 00100000 leaves room for it.
    text.rows[0].end = "0004FFFF";
    text.rows[0].checkEnd = "0004FFFF";
    text.rows[0].area = "00100000";
    text.rows[0].start = "00010000";
    text.images[0] = std::string(imageSize, 'a');
    const std::string good = text.Bytes();
    WriteSigned(good);
    std::string evil = good;
    // Only the final byte differs, "Z" for "z" in the second image. The header and the first image
    // stay the same, so the change lies in bytes the loader reads late.
    evil[evil.size() - 1] = 'Z';

    struct SwappingOwner : CRecordingOwner {
        std::function<void()> swap;
        void ShowProgress(uint8_t targetId, const char* message, int showBar, int percent) override
        {
            CRecordingOwner::ShowProgress(targetId, message, showBar, percent);
            // The message for row 01 appears once the header has been read and unpacking begins,
            // which is the moment to rewrite the file. The test on swap is needed because calling
            // an empty std::function throws.
            if (swap && std::string(message).find("[01:MAIN]") != std::string::npos) swap();
        }
    } swapping;
    swapping.swap = [&] {
        // Opening for reading and writing keeps the same file, so the loader's open stream sees
        // the new bytes, whereas a file renamed into place would leave it reading the old ones.
        // The stream closes as the function returns, so the bytes are written before unpacking
        // goes on.
        std::fstream file(packagePath, std::ios::in | std::ios::out | std::ios::binary);
        file.write(evil.data(), std::streamsize(evil.size()));
    };
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, swapping), 0);
    // ExpectRefused looks at the fixture's owner, so the recorded events are copied there first.
    owner = swapping;
    ExpectRefused("its bytes do not match the signature");
}

TEST_F(SignedLoad, NoKeysAndASignatureRequiredRefusesEvenASignedPackage)
{
    WriteSigned(TwoImages().Bytes());
    // Without keys the check is normally off and the package would load. The required policy turns
    // that same state into a refusal, even though a signature file lies beside the package.
    fs::remove_all(home + "trusted-keys");
    SignaturePolicy policy;
    policy.required = true;
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, owner, policy), 0);
    ExpectRefused("a signed package is required, but there are no trusted keys in " + home + "trusted-keys/");
}

TEST_F(SignedLoad, AFileInTheKeyFolderThatIsNoKeyRefusesNamingIt)
{
    WriteSigned(TwoImages().Bytes());
    // The good key is still in the folder and the package is properly signed by it. One stray file
    // is enough to refuse the load, so it is not skipped in favour of the valid key.
    WriteFile(home + "trusted-keys/notes.txt", "keys of the line\n");
    EXPECT_EQ(LoadAgain(), 0);
    ExpectRefused("the trusted key file " + home + "trusted-keys/notes.txt is not a minisign public key");
}

// The key folder holding only something that is no key file: never read as
// a folder without keys (which turns the check off), but refused naming it.
struct NoKeyEntry {
    const char* name;
    const char* entry;  // under trusted-keys/
    void (*plant)(const std::string& path);
    const char* why;
};

const NoKeyEntry noKeyEntries[] = {
    {"dangling_link", "release.pub", [](const std::string& p) { fs::create_symlink(p + ".gone", p); },
     "it is a symbolic link to nothing"},
    {"folder", "release.pub", [](const std::string& p) { fs::create_directory(p); }, "it is a folder"},
    {"fifo", "release.pub", [](const std::string& p) { mkfifo(p.c_str(), 0644); },
     "it is not a regular file (a FIFO, a device or a socket)"},
    {"link_to_a_device", "release.pub", [](const std::string& p) { fs::create_symlink("/dev/null", p); },
     "it is not a regular file (a FIFO, a device or a socket)"},
    {"dot_file", ".release.pub.swp", [](const std::string& p) { std::ofstream(p) << "swap\n"; }, ""},
};

class SignedLoadNoKeyEntry : public SignedLoad, public ::testing::WithParamInterface<NoKeyEntry> {};

TEST_P(SignedLoadNoKeyEntry, RefusesEveryLoadNamingTheEntry)
{
    const NoKeyEntry& c = GetParam();
    WriteFile(packagePath, TwoImages().Bytes());  // not signed
    // Removes the key that SetUp trusted, leaving the planted entry as the only thing in the
    // folder. If it were passed over, the folder would count as empty and the unsigned package
    // would load.
    fs::remove_all(home + "trusted-keys");
    fs::create_directories(home + "trusted-keys");
    c.plant(home + "trusted-keys/" + c.entry);
    EXPECT_EQ(LoadAgain(), 0);
    ExpectRefused("the trusted key file " + home + "trusted-keys/" + c.entry +
                  " is not a minisign public key: " + c.why);
}

INSTANTIATE_TEST_SUITE_P(Entries, SignedLoadNoKeyEntry, ::testing::ValuesIn(noKeyEntries),
                         [](const ::testing::TestParamInfo<NoKeyEntry>& p) { return std::string(p.param.name); });

TEST_F(SignedLoad, AKeyFolderLinkThatLeadsNowhereRefuses)
{
    WriteFile(packagePath, TwoImages().Bytes());
    fs::remove_all(home + "trusted-keys");
    // A check that follows links sees a dangling one as missing, which would look like a station
    // without keys and turn the check off. The link is made without the closing slash, while the
    // message names the folder with it.
    fs::create_symlink(home + "keys-gone", home + "trusted-keys");
    EXPECT_EQ(LoadAgain(), 0);
    ExpectRefused("the trusted key folder " + home + "trusted-keys/ cannot be read (it is a symbolic link to nothing)");
}

}  // namespace
