/*
 * Checks how an information file becomes an address, a skip flag and a package folder, and how the
 * package in a folder is picked. Two tables of file contents go through ReadUpdateInformationFile,
 * one with the expected values and one with the expected problem texts; single tests cover the
 * line limit, a missing file, a FIFO and the encodings. ParseIpAddress, the path builders and
 * FindPackageFile are called on their own. Tests that touch files each make their own TempFolder,
 * so none depends on what another wrote.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "automatic/temp_folder.h"
#include "package/update_information.h"

namespace {

struct InfoCase {
    const char* name;
    const char* content;
    int result;
    const char* ipAddress;
    int skip;
    const char* packageFolder;
};

// A file is accepted when exactly three lines carry a recognised key and a valid address is among
// them; the three need not be different keys. In skip_twice_no_drive the address and two Skip
// lines make three, the last Skip wins and the folder keeps its default. In
// keys_compared_with_case the two lower-case keys of five lines are not counted, which again
// leaves three. ip_missing also reaches three, but fails without an address. Blanks are cut only
// from the end of a value, so " ON" is not ON.
const InfoCase infoCases[] = {
    {"three_keys", "IPAddress;192.168.0.20\r\nSkip;ON\r\nDrive;/srv/pkg\r\n", 1, "192.168.0.20", 1, "/srv/pkg"},
    {"lf_only_no_final_newline", "IPAddress;10.0.0.2\nSkip;OFF\nDrive;/pkg", 1, "10.0.0.2", 0, "/pkg"},
    {"skip_lower_case", "IPAddress;192.168.0.20\r\nSkip;on\r\nDrive;/pkg\r\n", 1, "192.168.0.20", 0, "/pkg"},
    {"skip_on_with_trailing_blanks", "IPAddress;1.2.3.4\r\nSkip;ON \t\r\nDrive;/pkg\r\n", 1, "1.2.3.4", 1, "/pkg"},
    {"leading_blanks_of_value_stay", "IPAddress;1.2.3.4\nSkip; ON\nDrive; /pkg  \n", 1, "1.2.3.4", 0, " /pkg"},
    {"only_two_lines", "IPAddress;192.168.0.20\r\nSkip;ON\r\n", 0, "", 0, "<default>"},
    {"four_lines", "IPAddress;192.168.0.20\r\nSkip;ON\r\nDrive;/a\r\nDrive;/b\r\n", 0, "", 0, "<default>"},
    {"skip_twice_no_drive", "IPAddress;192.168.0.20\r\nSkip;OFF\r\nSkip;ON\r\n", 1, "192.168.0.20", 1, "<default>"},
    {"later_line_overrides", "IPAddress;9.9.9.9\nIPAddress;192.168.0.7\nDrive;/x\n", 1, "192.168.0.7", 0, "/x"},
    {"keys_compared_with_case", "ipaddress;1.2.3.4\nIPAddress;1.2.3.4\nskip;ON\nSkip;ON\nDrive;/p\n", 1, "1.2.3.4", 1,
     "/p"},
    {"key_with_leading_blank_not_recognised", " IPAddress;1.2.3.4\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"lines_without_semicolon_and_leading_semicolon_ignored",
     "IPAddress 1.2.3.4\n;IPAddress;5.6.7.8\n\nIPAddress;1.2.3.4\n;comment\nSkip;ON\nDrive;/p;q\n", 1, "1.2.3.4", 1,
     "/p;q"},
    {"empty_file", "", 0, "", 0, "<default>"},
    // An address from leading digits could name another product on the line.
    {"ip_with_trailing_garbage", "IPAddress;192.168.0.20x\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_part_above_255", "IPAddress;192.168.0.256\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_three_parts", "IPAddress;192.168.20\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_five_parts", "IPAddress;1.2.3.4.5\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_empty_part", "IPAddress;1..3.4\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_empty", "IPAddress;\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_missing", "Skip;ON\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_leading_blank", "IPAddress; 1.2.3.4\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
    {"ip_negative", "IPAddress;1.2.-3.4\nSkip;ON\nDrive;/p\n", 0, "", 0, "<default>"},
};

class InfoFileRules : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoFileRules, ReadsAsTheRulesSay)
{
    const InfoCase& c = GetParam();
    TempFolder folder;
    folder.Write("UpdateInformation05.txt", c.content);
    UpdateInformation info;
    // Set beforehand to tell a folder the file gave from one left alone: ip_part_above_255 has a
    // good Drive line, yet its refusal must leave this value.
    info.packageFolder = "<default>";
    EXPECT_EQ(ReadUpdateInformationFile(folder.File("UpdateInformation05.txt"), info), c.result);
    EXPECT_EQ(info.ipAddress, c.ipAddress);
    EXPECT_EQ(info.skip, c.skip);
    EXPECT_EQ(info.packageFolder, c.packageFolder);
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoFileRules, ::testing::ValuesIn(infoCases),
                         [](const ::testing::TestParamInfo<InfoCase>& p) { return std::string(p.param.name); });

// A file that does not do names the line at fault, with its number and text.
struct InfoProblemCase {
    const char* name;
    std::string content;
    const char* problem;
};

class InfoFileProblems : public ::testing::TestWithParam<InfoProblemCase> {};

TEST_P(InfoFileProblems, NameTheLineAtFault)
{
    TempFolder folder;
    folder.Write("UpdateInformation05.txt", GetParam().content);
    UpdateInformation info;
    std::string problem;
    EXPECT_EQ(ReadUpdateInformationFile(folder.File("UpdateInformation05.txt"), info, &problem), 0);
    EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
}

// In UnknownKey only two lines count, so the message gives that total and then the line to blame;
// in OneTooMany the blame falls on the fourth line, the second Drive. The size row is 1048577
// newlines, one byte over the limit, and the long line is 6 + 300 = 306 bytes against 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoFileProblems,
    ::testing::Values(
        InfoProblemCase{"UnknownKey", "IPAddress;1.2.3.4\r\nSkip;ON\r\nDrivex;/tmp\r\n",
                        "it holds 2 lines of IPAddress;, Skip; and Drive;, not exactly one of each: line 3 "
                        "\"Drivex;/tmp\" is not one of IPAddress;, Skip; and Drive;"},
        InfoProblemCase{"NoSemicolon", "IPAddress 1.2.3.4\nSkip;ON\nDrive;/p\n", "line 1 \"IPAddress 1.2.3.4\""},
        InfoProblemCase{"OneTooMany", "IPAddress;1.2.3.4\r\nSkip;ON\r\nDrive;/a\r\nDrive;/b\r\n",
                        "holds 4 lines of IPAddress;, Skip; and Drive;, not exactly one of each: line 4 \"Drive;/b\" "
                        "repeats Drive"},
        InfoProblemCase{"OnlyTwo", "IPAddress;1.2.3.4\r\nSkip;ON\r\n", "it holds 2 lines"},
        InfoProblemCase{"BadAddress", "Skip;ON\nIPAddress;192.168.0.256\nDrive;/p\n",
                        "line 2 \"IPAddress;192.168.0.256\": the address is not four numbers 0 to 255"},
        InfoProblemCase{"LargerThanAnyInformationFile", std::string(MaxInfoFileSize + 1, '\n'),
                        "it is larger than 1048576 bytes"},
        InfoProblemCase{"LongLine", "IPAddress;1.2.3.4\nDrive;" + std::string(300, 'd') + "\nSkip;ON\n",
                        "line 2 is longer than 255 bytes"}),
    [](const ::testing::TestParamInfo<InfoProblemCase>& p) { return std::string(p.param.name); });

TEST(InfoFile, MissingFileFails)
{
    TempFolder folder;
    UpdateInformation info;
    std::string problem;
    EXPECT_EQ(ReadUpdateInformationFile(folder.File("none.txt"), info, &problem), 0);
    EXPECT_EQ(problem, "No such file or directory");
}

TEST(InfoFile, LongestLineReadAndLongerLineRefused)
{
    TempFolder folder;
    // MaxInfoLine is 255: the '/' and 248 letters make 249 bytes, and "Drive;" adds 6. The CR LF
    // after them is not counted, or this file would be refused.
    std::string drive = "/" + std::string(MaxInfoLine - 7, 'd');  // "Drive;" + drive = 255 bytes
    folder.Write("ok.txt", "IPAddress;1.2.3.4\r\nSkip;ON\r\nDrive;" + drive + "\r\n");
    UpdateInformation info;
    ASSERT_EQ(ReadUpdateInformationFile(folder.File("ok.txt"), info), 1);
    EXPECT_EQ(info.packageFolder, drive);

    // One byte more: its tail must not be read as a line of its own.
    folder.Write("long.txt", "IPAddress;1.2.3.4\r\nSkip;ON\r\nDrive;" + drive + "d\r\n");
    UpdateInformation other;
    EXPECT_EQ(ReadUpdateInformationFile(folder.File("long.txt"), other), 0);
    EXPECT_EQ(other.packageFolder, "");
}

// A FIFO planted under the name (no writer ever comes) is refused at once
// with the reason, not waited on. Should the read still wait, the test opens
// the FIFO's other end itself, so it fails instead of hanging.
TEST(InfoFile, FifoIsRefusedWithoutWaitingForAWriter)
{
    TempFolder folder;
    const std::string fifo = folder.File("UpdateInformation05.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string problem;
    UpdateInformation info;
    // Runs on a thread of its own so that the wait can be timed. std::launch::async is needed: a
    // deferred call would never become ready in wait_for, and the loop below would not end.
    auto reading = std::async(std::launch::async, [&] { return ReadUpdateInformationFile(fifo, info, &problem); });
    bool rescued = false;
    while (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        rescued = true;
        // O_NONBLOCK keeps this open from waiting in its turn: with no reader it fails at once. If
        // the read is waiting, the open releases it and the close gives it end of file.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    EXPECT_FALSE(rescued) << "the read waited for a writer";
    EXPECT_EQ(reading.get(), 0);
    EXPECT_EQ(problem, "is not a regular file (a FIFO, a device or a socket)");
}

// A line controller writes the file in UTF-8 or in its own code page:
// Shift_JIS bytes are read as such, valid UTF-8 (with or without its mark) as UTF-8.
TEST(InfoFile, ReadsUtf8AndShiftJis)
{
    const std::string fuamu = "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0";  // ファーム in UTF-8
    const std::string soft = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88";  // ソフト: its ソ is 83 5C in Shift_JIS
    struct EncodingCase {
        const char* name;
        std::string drive;  // the bytes of the Drive; line
        std::string expected;
    };
    // The four Shift_JIS pairs of the first row become twelve bytes of UTF-8. In the second row 5C
    // taken alone is an ASCII backslash, so it must be read as the second half of its pair. The
    // two Utf8 rows hold the same bytes; only the mark written below sets them apart.
    const EncodingCase cases[] = {
        {"ShiftJis", "/pkg/\x83\x74\x83\x40\x81\x5B\x83\x80", "/pkg/" + fuamu},
        {"ShiftJisTrailByteIsABackslash", "/pkg/\x83\x5C\x83\x74\x83\x67", "/pkg/" + soft},
        {"Utf8", "/pkg/" + fuamu, "/pkg/" + fuamu},
        {"Utf8WithByteOrderMark", "/pkg/" + fuamu, "/pkg/" + fuamu},
        {"Ascii", "/pkg/x", "/pkg/x"},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // The mark comes before the first key. Left in place it would keep that line from being
        // recognised as IPAddress, and only two lines would count.
        const std::string mark = std::string(c.name) == "Utf8WithByteOrderMark" ? "\xEF\xBB\xBF" : "";
        folder.Write("UpdateInformation05.txt", mark + "IPAddress;1.2.3.4\r\nSkip;ON\r\nDrive;" + c.drive + "\r\n");
        UpdateInformation info;
        std::string problem;
        ASSERT_EQ(ReadUpdateInformationFile(folder.File("UpdateInformation05.txt"), info, &problem), 1) << problem;
        EXPECT_EQ(info.packageFolder, c.expected);
        EXPECT_EQ(info.ipAddress, "1.2.3.4");
    }
}

TEST(IpAddress, ParsesDottedQuadsOnly)
{
    std::array<uint8_t, 4> octets{};
    ASSERT_EQ(ParseIpAddress("127.0.0.255", octets), 1);
    EXPECT_EQ(octets, (std::array<uint8_t, 4>{127, 0, 0, 255}));
    // Leading zeros are accepted within three digits, so 010 is 10, while 0001 below is refused
    // for its fourth digit.
    ASSERT_EQ(ParseIpAddress("010.001.000.009", octets), 1);  // decimal, not octal
    EXPECT_EQ(octets, (std::array<uint8_t, 4>{10, 1, 0, 9}));
    // A marker for the three refusals that follow: none may leave part of an address in octets,
    // though 1.1.1.0001 has three good parts before the bad one.
    octets = {7, 7, 7, 7};
    EXPECT_EQ(ParseIpAddress("300.1.1.1", octets), 0);
    EXPECT_EQ(ParseIpAddress("1.1.1.0001", octets), 0);
    EXPECT_EQ(ParseIpAddress("1.1.1.1 ", octets), 0);
    EXPECT_EQ(octets, (std::array<uint8_t, 4>{7, 7, 7, 7}));
}

TEST(StationPaths, FolderAndInfoFile)
{
    // The base folder comes with its final '/' and the result has none; InfoFilePathFor puts one
    // in itself, so the two calls can be chained. The number is padded to two digits, 3 giving 03.
    EXPECT_EQ(StationFolderFor("/opt/kestrune/", 3), "/opt/kestrune/03");
    EXPECT_EQ(InfoFilePathFor("/opt/kestrune/03", 3), "/opt/kestrune/03/UpdateInformation03.txt");
    EXPECT_EQ(InfoFilePathFor(StationFolderFor("/k/", 20), 20), "/k/20/UpdateInformation20.txt");
}

TEST(FindPackage, LastInNameOrderOfRegularBinFiles)
{
    TempFolder folder;
    // Created out of order, so the directory's own order is not name order.
    folder.Write("B_pkg.bin", "b");
    folder.Write("C_pkg.bin", "c");
    folder.Write("A_pkg.bin", "a");
    folder.Write("notes.txt", "x");
    folder.Write("Z_pkg.bin.old", "x");
    // Sorts after C_pkg.bin and has the right ending, so it would win if directories were not
    // passed over. Z_pkg.bin.old is left out by its ending.
    std::filesystem::create_directory(folder.File("Z_folder.bin"));
    std::string path;
    ASSERT_EQ(FindPackageFile(folder.Path(), path), 1);
    EXPECT_EQ(path, folder.File("C_pkg.bin"));

    // A trailing '/' on the folder gives the same path.
    ASSERT_EQ(FindPackageFile(folder.Path() + "/", path), 1);
    EXPECT_EQ(path, folder.File("C_pkg.bin"));
}

TEST(FindPackage, NoneFoundLeavesPathAlone)
{
    TempFolder folder;
    folder.Write("readme.txt", "x");
    std::filesystem::create_directory(folder.File("only.bin"));
    // Must survive both kinds of failure: a folder with only a text file and a directory named
    // like a package, and a folder that does not exist.
    std::string path = "unchanged";
    std::string problem;
    EXPECT_EQ(FindPackageFile(folder.Path(), path, &problem), 0);
    EXPECT_EQ(problem, "the package folder " + folder.Path() + "/ (Drive) holds no .bin file");
    EXPECT_EQ(FindPackageFile(folder.File("missing"), path, &problem), 0);
    EXPECT_EQ(problem, "the package folder " + folder.File("missing") + "/ (Drive) cannot be read: No such file or "
                       "directory");
    EXPECT_EQ(path, "unchanged");
}

}  // namespace

namespace {

// Windows matched the pattern without regard to case; packages copied from there keep ".BIN".
TEST(FindPackage, ExtensionMatchedWithoutCase)
{
    TempFolder folder;
    folder.Write("A_pkg.bin", "a");
    // Comes last in name order, so it is chosen only if .BIN counts; otherwise A_pkg.bin would be
    // found.
    folder.Write("B_PKG.BIN", "b");
    std::string path;
    ASSERT_EQ(FindPackageFile(folder.Path(), path), 1);
    EXPECT_EQ(path, folder.File("B_PKG.BIN"));
}

}  // namespace
