/*
 * Runs the built kestrune-pack executable through a shell and judges it by its exit status, its
 * printed text and the files it leaves. A fixture writes a manifest and two image files into a
 * temporary home folder, builds a package there, and then hands that package to inspect, to sign
 * or straight to the loader. Because LoadPackage reads what the tool wrote, a change of format on
 * one side alone fails here. The signing tests also put minisign on the other end, and the last
 * test compares the help text with the README. A build has to come before inspect or sign, since
 * those work on the out.bin it leaves.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "package/image_check.h"
#include "package/package_fixture.h"
#include "package/package_loader.h"
#include "support/minisign_tool.h"

namespace {

namespace fs = std::filesystem;

// The build folder is compiled in, so the tests find the tool from whatever directory they are
// started in, but the tool has to be built before they run.
const std::string PackToolPath = std::string(KESTRUNE_BUILD_DIR) + "/tools/pack/kestrune-pack";

// A status of -1 means the tool gave no exit code. It cannot be mistaken for the 0, 1 or 2 that
// the tests expect.
struct RunResult {
    int status = -1;
    std::string output;   // stdout and stderr together
};

// The arguments pass through the shell unquoted. A caller can therefore quote a value itself, as
// in -t 'release R0039', and a path with a blank in it would be split in two.
RunResult RunPackTool(const std::string& arguments)
{
    RunResult result;
    std::FILE* pipe = popen((PackToolPath + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    // The output is read to its end before pclose. Closing earlier could cut off a tool that is
    // still writing, and the tests search the whole text.
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    // pclose returns a wait status, not the exit code. WEXITSTATUS has a meaning only after
    // WIFEXITED, so an end by signal is reported as -1.
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Repeatable bytes from a linear congruential generator: the same size and seed give the same
// image in each run, and another seed gives other bytes. Unsigned overflow wraps by definition, so
// the sequence does not depend on the platform. With seed 1 the first state is 0x41C67EA6, and its
// bits 16 to 23 make the first byte 0xC6.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

const char* const GoodManifest = R"(# two targets
[package]
title = ROUND TRIP
info_slots = 0x14
connect_baud = 1
link_flags = 0x3
mw = on
pv = on

[target]
id = 1
name = MAIN
version = 01.23
label = MAIN 1.23 build 9
check = 1
start = 0x00010000
area = 0x00010000
max_baud = 4
link_mask = 0x03
route = 01
image = images/main.bin

[target]
id = 12
name = NET
version = 0A.0B
check = 2
start = 0x00400000
end = 0x004004FF
check_end = 0x00400FFF
link_mask = 0x04
image_kind = 3
route = 0102
image = images/net.bin
)";

// Adds the two image files named by GoodManifest to the temporary home of PackageTest, and the
// step that turns manifest text into out.bin.
class PackTool : public PackageTest {
protected:
    void SetUp() override
    {
        // The base has to run first: it creates the home folder and sets the path used in the next
        // lines.
        PackageTest::SetUp();
        fs::create_directory(home + "images");
        // The first image is far smaller than its area of 0x10000 bytes, while the second fills
        // its address range to the last byte.
        main = Pattern(3000, 1);
        net = Pattern(0x500, 2);
        WriteFile(home + "images/main.bin", main);
        WriteFile(home + "images/net.bin", net);
    }

    // Builds from the manifest text; the result of the tool.
    RunResult Build(const std::string& manifest)
    {
        // The manifest lies beside the images folder, and its image paths are relative to that
        // place. Each build uses the same two file names, so a later build in a test replaces the
        // package of an earlier one.
        WriteFile(home + "test.manifest", manifest);
        return RunPackTool("build " + home + "test.manifest -o " + home + "out.bin");
    }

    // The image bytes as written to disk, kept to compare with what comes back out of the package.
    std::string main, net;
};

// Each manifest key set in GoodManifest should reach the loader's data unchanged, and each key
// left out should arrive as its derived or default value.
TEST_F(PackTool, ManifestRoundTripsThroughTheLoader)
{
    RunResult built = Build(GoodManifest);
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_EQ(LoadPackage(home + "out.bin", false, "", data, owner), 1) << ::testing::PrintToString(owner.events);

    EXPECT_EQ(data.header.titleLine, "ROUND TRIP");
    EXPECT_EQ(data.header.imageCount, 2);
    EXPECT_EQ(data.header.infoSlotCount, 20);
    EXPECT_EQ(data.header.connectBaudIndex, 1);
    EXPECT_EQ(data.header.linkFlags, 3u);
    // The manifest turns on mw and pv and does not mention bp, so the backup option shows the
    // default, off.
    EXPECT_EQ(data.header.multiSelectOption, 1);
    EXPECT_EQ(data.header.backupOption, 0);
    EXPECT_EQ(data.header.skipOption, 1);

    const TargetEntry& first = data.targets[0];
    EXPECT_EQ(first.targetId, 1);
    EXPECT_EQ(first.name, "MAIN");
    // The two pairs of a version are hex digits, so 01.23 becomes 0x0123 and not 123.
    EXPECT_EQ(first.versionNumber, 0x0123);
    EXPECT_EQ(first.versionLabel, "MAIN 1.23 build 9");
    EXPECT_EQ(first.startAddress, 0x00010000u);
    // The end address is inclusive: 0x00010000 + 3000 - 1 is 0x00010BB7.
    EXPECT_EQ(first.endAddress, 0x00010000u + 3000 - 1);      // derived from the image
    EXPECT_EQ(first.checkEndAddress, first.endAddress);
    EXPECT_EQ(first.areaSize, 0x10000u);
    EXPECT_EQ(first.linkMask, 0x03);
    EXPECT_EQ(first.route, "01");
    // check = 1 selects a plain byte sum, of which the table holds the low 16 bits. The second
    // target uses check = 2, a CRC-32 over the image.
    EXPECT_EQ(first.checkValue, ImageByteSum(reinterpret_cast<const uint8_t*>(main.data()), 3000) & 0xFFFFu);

    const TargetEntry& second = data.targets[1];
    // Rows count from 0 in manifest order, whatever the ID: target 12 is the second one, so its
    // row is 1.
    EXPECT_EQ(data.RowOf(12), 1);
    EXPECT_EQ(second.versionNumber, 0x0A0B);
    EXPECT_EQ(second.areaSize, 0x500u);                        // defaults to the image length
    EXPECT_EQ(second.checkEndAddress, 0x00400FFFu);
    EXPECT_EQ(second.linkMask, 0x04);
    EXPECT_EQ(second.imageKind, 3);
    // The second target gives no max_baud, so this 4 is the default. The first target's 4 is
    // written in the manifest.
    EXPECT_EQ(second.maxBaudIndex, 4);
    EXPECT_EQ(second.route, "0102");
    uint32_t crc = 0;
    ASSERT_EQ(ImageCrc32(reinterpret_cast<const uint8_t*>(net.data()), uint32_t(net.size()), &crc), 1);
    EXPECT_EQ(second.checkValue, crc);

    // The loader puts each image in a file of its own. Comparing both shows that the first image's
    // end and the second one's start were found to the byte.
    EXPECT_EQ(ReadFile(first.imagePath), main);
    EXPECT_EQ(ReadFile(second.imagePath), net);
    std::vector<uint8_t> buffer(MaxImageSize, 0xFF);
    uint32_t length = 0, sum = 0;
    // The extracted files must also pass the check that the loader side makes against the table,
    // once with the byte sum and once with the CRC.
    EXPECT_EQ(LoadImageAndCheck(first, buffer.data(), &length, &sum), 1);
    EXPECT_EQ(LoadImageAndCheck(second, buffer.data(), &length, &sum), 1);
}

// Measures the header byte by byte, which the loader's success alone would not show.
TEST_F(PackTool, WritesFixedWidthLines)
{
    ASSERT_EQ(Build(std::string(GoodManifest) + "").status, 0);
    std::string bytes = ReadFile(home + "out.bin");
    std::vector<std::size_t> lengths;
    std::size_t begin = 0;
    for (int line = 0; line < 9; ++line) {
        std::size_t end = bytes.find('\n', begin);
        ASSERT_NE(end, std::string::npos);
        lengths.push_back(end + 1 - begin);
        begin = end + 1;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{11, 13, 96, 160, 160, 16, 16, 16, 16}));
    EXPECT_EQ(bytes.substr(begin - 16, 16), "HEADER END     \n");
    // The images follow HEADER END directly, with nothing between or after them: 504 header bytes
    // + 3000 + 1280 = 4784.
    EXPECT_EQ(bytes.size(), begin + main.size() + net.size());

    std::string crlf = GoodManifest;
    // Inserted before "mw = on" because line_end belongs to the [package] section, which ends at
    // the first [target].
    crlf.insert(crlf.find("mw = on"), "line_end = crlf\n");
    ASSERT_EQ(Build(crlf).status, 0);
    bytes = ReadFile(home + "out.bin");
    EXPECT_EQ(bytes.substr(12 + 14, 96).substr(94), "\r\n");
    ASSERT_EQ(LoadPackage(home + "out.bin", false, "", data, owner), 1);
}

// A refused manifest has to give status 1, name the line at fault, say what is wrong and leave no
// package behind.
TEST_F(PackTool, RefusesABadManifestNamingTheLine)
{
    struct BadCase {
        const char* name;
        std::string from, to;  // replaced in the good manifest
        int line;
        const char* says;
    };
    std::string twentyOne = "[package]\n";
    for (int i = 1; i <= 21; ++i)
        twentyOne += "[target]\nid = " + std::to_string(i) + "\nversion = 01.00\nimage = images/net.bin\nstart = 0\n";
    // Several cases sit right at a limit: an area of 2999 for 3000 bytes, an end one below start,
    // an inclusive range of 1279 for 1280 bytes, and a name of 9 characters for a column of 8.
    const BadCase cases[] = {
        {"id 0", "id = 1\n", "id = 0\n", 11, "1 to 20"},
        {"id 21", "id = 12\n", "id = 21\n", 24, "1 to 20"},
        {"version without point", "version = 01.23", "version = 0123", 13, "two hex digits"},
        {"version too short", "version = 0A.0B", "version = A.0B", 26, "two hex digits"},
        {"image larger than area", "area = 0x00010000", "area = 2999", 17, "larger than its area"},
        {"end below start", "end = 0x004004FF", "end = 0x003FFFFF", 29, "below start"},
        {"end not matching the image", "end = 0x004004FF", "end = 0x004004FE", 29, "the image is 1280"},
        {"name too wide", "name = NET", "name = NETWORK01", 25, "its column holds 8"},
        {"label too wide", "label = MAIN 1.23 build 9", "label = MAIN 1.23 build 9 extended", 14,
         "its column holds 20"},
        {"route of odd length", "route = 0102", "route = 010", 33, "pairs of hex digits"},
        {"unknown key", "max_baud = 4", "max_speed = 4", 18, "unknown key \"max_speed\""},
        {"missing image file", "images/net.bin", "images/none.bin", 34, "missing"},
        {"bad number", "start = 0x00400000", "start = 0x0040000G", 28, "not a number"},
        {"key given twice", "check = 2\n", "check = 2\ncheck = 1\n", 28, "given twice"},
        {"check kind out of range", "check = 2\n", "check = 8\n", 27, "not a number from 0 to 0x7"},
        {"model code too wide", "title = ROUND TRIP", "model_code = 000900009", 3, "its column holds 8"},
        {"line without a key", "pv = on", "pv on", 8, "key = value"},
        {"unknown section", "[package]", "[packages]", 2, "unknown section"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string manifest = GoodManifest;
        // Only the first occurrence is replaced, so the text to replace must occur first on the
        // line that the case means.
        std::size_t at = manifest.find(c.from);
        // Without this check, a case whose text is no longer in GoodManifest would have no valid
        // position to replace at.
        ASSERT_NE(at, std::string::npos);
        manifest.replace(at, c.from.size(), c.to);
        // Clears what an earlier case may have built, so that the check for a missing out.bin
        // speaks only of this case.
        std::remove((home + "out.bin").c_str());
        RunResult result = Build(manifest);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("test.manifest:" + std::to_string(c.line) + ":"), std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        EXPECT_FALSE(fs::exists(home + "out.bin"));
    }
    RunResult tooMany = Build(twentyOne);
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.output.find("test.manifest:102: more than 20"), std::string::npos) << tooMany.output;
}

// Goes from a good package to ones with a single fault. Inspect must name the rule that fails and
// return 1.
TEST_F(PackTool, InspectSaysWhichRuleAPackageBreaks)
{
    ASSERT_EQ(Build(GoodManifest).status, 0);
    RunResult good = RunPackTool("inspect " + home + "out.bin");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("OK: the package loads"), std::string::npos) << good.output;
    EXPECT_NE(good.output.find("MAIN 1.23 build 9"), std::string::npos) << good.output;

    struct BrokenCase {
        const char* name;
        std::string manifestChange;  // inserted after [package]
        const char* says;
    };
    const BrokenCase cases[] = {
        {"model code", "model_code = 0008\n", "line 3: model code is \"0008\", it must be \"0009\""},
        {"tool line", "tool = PKMAKE9 B006\n", "Format error of update file!"},
        {"package key", "key = 0x12345678\n", "package key is 12345678"},
        {"image count", "image_count = 3\n", "line 6: the table line of row 2 is 16 bytes long"},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string manifest = GoodManifest;
        // The 10 is the length of "[package]\n", so the new line becomes the first of that
        // section.
        manifest.insert(manifest.find("[package]\n") + 10, c.manifestChange);
        ASSERT_EQ(Build(manifest).status, 0);
        RunResult broken = RunPackTool("inspect " + home + "out.bin");
        EXPECT_EQ(broken.status, 1) << broken.output;
        EXPECT_NE(broken.output.find("BROKEN"), std::string::npos) << broken.output;
        EXPECT_NE(broken.output.find(c.says), std::string::npos) << broken.output;
        // The loader agrees that the package is broken.
        data = PackageData{};
        EXPECT_EQ(LoadPackage(home + "out.bin", false, "", data, owner), 0);
    }

    ASSERT_EQ(Build(GoodManifest).status, 0);
    std::string bytes = ReadFile(home + "out.bin");
    // The second image ends the file, so one byte less leaves it 1279 of its 1280 bytes.
    WriteFile(home + "short.bin", bytes.substr(0, bytes.size() - 1));
    RunResult shortPackage = RunPackTool("inspect " + home + "short.bin");
    EXPECT_EQ(shortPackage.status, 1);
    EXPECT_NE(shortPackage.output.find("ends inside the image: 1279 of 1280 bytes"), std::string::npos)
        << shortPackage.output;

    std::string manifest = GoodManifest;
    // An explicit check_value replaces the calculated CRC in the table. The package keeps its
    // form, but the image no longer agrees with its row.
    manifest.insert(manifest.find("check = 2\n") + 10, "check_value = 0x12345678\n");
    ASSERT_EQ(Build(manifest).status, 0);
    RunResult mismatch = RunPackTool("inspect " + home + "out.bin");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_NE(mismatch.output.find("table 12345678: MISMATCH"), std::string::npos) << mismatch.output;
}

// kestrune-pack sign writes what minisign itself accepts, and the loader takes it.
TEST_F(PackTool, SignWithAnUnencryptedKeyIsAcceptedByMinisignAndTheLoader)
{
    ASSERT_EQ(Build(GoodManifest).status, 0);
    MinisignKeyFiles keys;
    ASSERT_TRUE(MakeMinisignKeys(home, "line", &keys));
    RunResult signedDefault = RunPackTool("sign " + home + "out.bin -s " + keys.secretKey);
    ASSERT_EQ(signedDefault.status, 0) << signedDefault.output;
    std::string verified;
    ASSERT_TRUE(VerifyWithMinisign(home + "out.bin", keys.publicKey, &verified)) << verified;
    // Without -t the tool writes a comment of its own, with tabs between the fields. It holds the
    // bare file name and not the temporary path.
    EXPECT_TRUE(std::regex_search(verified, std::regex("Trusted comment: timestamp:[0-9]+\tfile:out\\.bin\thashed")))
        << verified;

    // Signing again replaces the first signature, which is why the loader finds this comment
    // below. The single quotes are for the shell, since the comment holds a blank.
    RunResult signedComment = RunPackTool("sign " + home + "out.bin -s " + keys.secretKey + " -t 'release R0039'");
    ASSERT_EQ(signedComment.status, 0) << signedComment.output;
    // The key is trusted before the load so that the loader has something to check the signature
    // with.
    ASSERT_TRUE(TrustKey(home, keys));
    ASSERT_EQ(LoadPackage(home + "out.bin", false, "", data, owner), 1) << ::testing::PrintToString(owner.events);
    EXPECT_EQ(data.signature.trustedComment, "release R0039");
    // The secret key's line never shows.
    std::ifstream secret(keys.secretKey);
    std::string line;
    // The first line of a minisign key file is a comment and the second is the key in base64, so
    // the second read is the one that counts.
    std::getline(secret, line);
    std::getline(secret, line);
    // The first 40 characters are enough to notice the key in the output of either run.
    EXPECT_EQ((signedDefault.output + signedComment.output).find(line.substr(0, 40)), std::string::npos);
}

// The wrong password is tried first, while no signature exists yet, so the missing file proves
// that the failed attempt wrote none.
TEST_F(PackTool, SignWithAnEncryptedKeyTakesThePasswordFromAFile)
{
    ASSERT_EQ(Build(GoodManifest).status, 0);
    const std::string pub = home + "enc.pub";
    const std::string key = home + "enc.key";
    // minisign asks twice; without a terminal it reads standard input.
    ASSERT_EQ(std::system(("printf 'line pass\\nline pass\\n' | minisign -G -p " + pub + " -s " + key + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // The password files end in LF, yet the right one is accepted, so the line end is not part of
    // the password. The blank in "line pass" shows that the whole line counts.
    WriteFile(home + "wrong.txt", "not it\n");
    RunResult wrong = RunPackTool("sign " + home + "out.bin -s " + key + " --password-file " + home + "wrong.txt");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.output.find("wrong password for " + key), std::string::npos) << wrong.output;
    EXPECT_FALSE(fs::exists(home + "out.bin.minisig"));

    WriteFile(home + "pass.txt", "line pass\n");
    RunResult right = RunPackTool("sign " + home + "out.bin -s " + key + " --password-file " + home + "pass.txt");
    ASSERT_EQ(right.status, 0) << right.output;
    std::string verified;
    EXPECT_TRUE(VerifyWithMinisign(home + "out.bin", pub, &verified)) << verified;
}

// One package state to inspect and what the tool should print about it. The flags are independent
// steps of the setup, applied in the order sign, trust, spoil.
struct InspectCase {
    const char* name;
    bool sign;
    bool legacy;
    bool trust;            // the signing key is in trusted-keys/
    bool giveKey;          // the signing key is given with -p instead
    const char* spoil;     // "", "byte", "truncate"
    int status;
    // Texts that must all occur in the output. KEY stands for the key ID and HOME/ for the
    // temporary folder, which are known only when the test runs.
    std::vector<std::string> lines;
};

// Joins the build fixture with the parameter, so each case gets a home folder of its own and no
// trusted key carries over.
class PackToolInspect : public PackTool, public ::testing::WithParamInterface<InspectCase> {};

TEST_P(PackToolInspect, ShowsWhetherSignedByWhichKeyAndWhetherItMatches)
{
    const InspectCase& test = GetParam();
    ASSERT_EQ(Build(GoodManifest).status, 0);
    MinisignKeyFiles keys;
    ASSERT_TRUE(MakeMinisignKeys(home, "line", &keys));
    std::ifstream pub(keys.publicKey);
    std::string comment;
    std::getline(pub, comment);
    // The key ID is the last word of the comment line that opens a minisign public key file.
    const std::string keyId = comment.substr(comment.rfind(' ') + 1);
    if (test.sign) {
        ASSERT_TRUE(SignWithMinisign(home + "out.bin", keys, test.legacy, "release R0039"));
    }
    if (test.trust) {
        ASSERT_TRUE(TrustKey(home, keys));
    }
    if (std::string(test.spoil) == "byte") {
        std::string bytes = ReadFile(home + "out.bin");
        // Flips one bit of the last image byte after signing. The XOR guarantees a different byte,
        // whatever the pattern holds there.
        bytes[bytes.size() - 1] ^= 1;
        WriteFile(home + "out.bin", bytes);
    } else if (std::string(test.spoil) == "truncate") {
        // 60 bytes are too few for the comment line and a whole signature, so the file exists but
        // cannot be parsed.
        fs::resize_file(home + "out.bin.minisig", 60);
    }
    RunResult inspected =
        RunPackTool("inspect " + home + "out.bin" + (test.giveKey ? " -p " + keys.publicKey : std::string()));
    EXPECT_EQ(inspected.status, test.status) << inspected.output;
    // Taken by copy because the placeholders are replaced in place and the parameter is const.
    for (std::string line : test.lines) {
        // The loop ends because a key ID is made of hex digits and cannot contain KEY. This runs
        // before the folder is filled in, so random letters in the folder name are not taken for
        // the placeholder.
        for (std::size_t at; (at = line.find("KEY")) != std::string::npos;) line.replace(at, 3, keyId);
        for (std::size_t at; (at = line.find("HOME/")) != std::string::npos;) line.replace(at, 5, home);
        EXPECT_NE(inspected.output.find(line), std::string::npos) << line << "\n" << inspected.output;
    }
}

// Trusted keys decide whether a missing signature matters: an unsigned package gives 0 without
// them and 1 with them. A signature that cannot be checked for lack of a key still gives 0, while
// one that does not match or is malformed gives 1.
const InspectCase InspectCases[] = {
    {"Unsigned", false, false, false, false, "", 0, {"signature    none: it has no signature file HOME/out.bin.minisig"}},
    {"UnsignedWithTrustedKeys", false, false, true, false, "", 1,
     {"signature    none: it has no signature file", "BROKEN: signature: it has no signature file",
      "the loader says \"Processing error of open update file!\""}},
    {"SignedNoKeyToCheck", true, false, false, false, "", 0,
     {"signature    signed by key KEY, prehashed (ED)", "comment      release R0039",
      "match        not checked: there are no trusted keys in HOME/trusted-keys/"}},
    {"SignedTrusted", true, false, true, false, "", 0,
     {"signature    signed by key KEY, prehashed (ED)", "match        yes, with the key in HOME/trusted-keys/line.pub",
      "OK: the package loads"}},
    {"LegacyGivenKey", true, true, false, true, "", 0,
     {"signature    signed by key KEY, legacy (Ed)", "match        yes, with the key in HOME/line.pub"}},
    {"ChangedByte", true, false, true, false, "byte", 1, {"match        NO: its bytes do not match the signature by key KEY"}},
    {"TruncatedSignature", true, false, true, false, "truncate", 1,
     {"signature    none: its signature file HOME/out.bin.minisig is malformed"}},
};

INSTANTIATE_TEST_SUITE_P(Signatures, PackToolInspect, ::testing::ValuesIn(InspectCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Wrong usage returns 2, which a script can tell from the 1 of a refused manifest or a broken
// package. Help that was asked for returns 0.
TEST_F(PackTool, WrongArgumentsShowTheUsage)
{
    RunResult help = RunPackTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("kestrune-pack build MANIFEST -o OUT.bin"), std::string::npos);
    for (const char* arguments : {"", "build", "build x.manifest", "frobnicate a b"}) {
        RunResult wrong = RunPackTool(arguments);
        EXPECT_EQ(wrong.status, 2) << arguments;
        EXPECT_NE(wrong.output.find("Usage:"), std::string::npos) << arguments;
    }
}

}  // namespace

namespace {

// The help describes the manifest: every key of the README's two tables,
// and where the whole description is.
TEST(PackToolHelp, NamesEveryManifestKeyAndTheReadme)
{
    std::ifstream readme(std::string(KESTRUNE_SOURCE_DIR) + "/README.md");
    const std::string text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    const size_t section = text.find("\n## Package manifest");
    ASSERT_NE(section, std::string::npos);
    // The search for the next heading starts one past this one, or it would find itself. If the
    // section is the last, the count is too large and substr stops at the end of the text.
    const std::string manifest = text.substr(section, text.find("\n## ", section + 1) - section);
    std::vector<std::string> keys;
    // Matches table rows whose first cell holds one or more back-quoted names with commas between
    // them. The heading and the rule below it have no back quotes and drop out.
    const std::regex row("\n\\| (`[a-z_]+`(?:, `[a-z_]+`)*) \\|");
    const std::regex key("`([a-z_]+)`");
    for (auto r = std::sregex_iterator(manifest.begin(), manifest.end(), row); r != std::sregex_iterator(); ++r) {
        // The inner iterator keeps positions inside this string, so it needs a named copy that
        // outlives the loop, not a temporary.
        const std::string names = (*r)[1];
        for (auto k = std::sregex_iterator(names.begin(), names.end(), key); k != std::sregex_iterator(); ++k)
            keys.push_back((*k)[1]);
    }
    // If the README's tables change form, the list would run empty and the loop below would check
    // nothing. This limit makes that a failure.
    ASSERT_GE(keys.size(), 30u) << "the README's manifest tables were not found";

    const RunResult help = RunPackTool("--help");
    ASSERT_EQ(help.status, 0);
    // A key counts only as a whole word: "check_end" in the help does not stand in for "check".
    for (const std::string& name : keys)
        EXPECT_TRUE(std::regex_search(help.output, std::regex("[^a-z_]" + name + "[^a-z_]"))) << name;
    EXPECT_NE(help.output.find("/usr/share/doc/kestrune/README.md"), std::string::npos);
    EXPECT_NE(help.output.find("[package]"), std::string::npos);
    EXPECT_NE(help.output.find("[target]"), std::string::npos);
}

}  // namespace
