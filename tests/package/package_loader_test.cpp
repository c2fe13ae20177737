/*
 * Loads crafted packages and checks what reaches the disk: the image files in the work folder, and
 * the messages when the package, an image file or a folder is refused. Most tests go through Load
 * or LoadPackage; the full-disk test calls ReadPackageHeader and ExtractImages itself to replace
 * the way files are opened. Each image is cut from the package by its row's start and end address
 * and written under a name made from the row number. The paths kept in data.targets are what
 * LoadImageAndCheck and DeleteWorkFiles use afterwards, so those need the data of the load that
 * wrote the files.
 */
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "package/package_fixture.h"
#include "package/image_check.h"
#include "package/package_loader.h"

namespace {

namespace fs = std::filesystem;

// Three images of different sizes for targets 5, 3 and 12.
PackageText ThreeImages()
{
    // Sizes come from end - start + 1: 4 bytes for the default 00001000 to 00001003, then 8 and 2.
    // The IDs are not in ascending order, so a mix-up of row order and ID order shows.
    PackageText text;
    text.rows = {RowFields{}, RowFields{}, RowFields{}};
    text.rows[0].id = "05";
    text.rows[0].name = "FIVE";
    text.rows[1].id = "03";
    text.rows[1].name = "DSP";
    text.rows[1].end = "00001007";
    text.rows[2].id = "0C";
    text.rows[2].name = "NET";
    text.rows[2].start = "00400000";
    text.rows[2].end = "00400001";
    text.images = {"abcd", "01234567", "xy"};
    return text;
}

class Loader : public PackageTest {};

// Checks names, contents and the full list of events. File names follow the row, so target 12 is
// in firmdata02.bin, and the progress text shows the ID in decimal although the package holds it
// as 0C.
TEST_F(Loader, UnpacksEveryImageIntoAFileNamedByItsRow)
{
    ASSERT_EQ(Load(ThreeImages().Bytes()), 1) << ::testing::PrintToString(owner.events);
    EXPECT_EQ(data.workFolder, home + "Work");
    EXPECT_EQ(data.targets[0].imagePath, home + "Work/firmdata00.bin");
    EXPECT_EQ(data.targets[2].imagePath, home + "Work/firmdata02.bin");
    EXPECT_EQ(ReadFile(data.targets[0].imagePath), "abcd");
    EXPECT_EQ(ReadFile(data.targets[1].imagePath), "01234567");
    EXPECT_EQ(ReadFile(data.targets[2].imagePath), "xy");
    EXPECT_EQ(data.RowOf(12), 2);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home + "Work")) names.push_back(entry.path().filename().string());
    // A directory iterator gives the entries in no fixed order. Comparing the whole list also
    // shows that no other file was left in the work folder.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"firmdata00.bin", "firmdata01.bin", "firmdata02.bin"}));

    // The list is complete, so a good package brings no header line or error. The signature text
    // comes before the first image is announced.
    EXPECT_EQ(owner.events, (std::vector<std::string>{
                                "progress:Loading of update file...",
                                "progress:" + SignatureOffText(home + "trusted-keys/"),
                                "progress:Loading of update file. [05:FIVE]",
                                "progress:Loading of update file. [03:DSP]",
                                "progress:Loading of update file. [12:NET]",
                                "close",
                            }));
}

TEST_F(Loader, BytesAfterTheLastImageAreNotRead)
{
    PackageText text;
    // The row's addresses ask for 4 bytes, and the rest of this string is simply more file behind
    // the last image. It must neither end up in the image file nor fail the load.
    text.images = {"abcdTRAILING"};
    ASSERT_EQ(Load(text.Bytes()), 1);
    EXPECT_EQ(ReadFile(data.targets[0].imagePath), "abcd");
}

TEST_F(Loader, ShortLastImageGivesBothMessagesInOrder)
{
    std::string bytes = ThreeImages().Bytes();
    // Takes the y from the last image: row 2 asks for 2 bytes and finds 1.
    bytes.pop_back();
    EXPECT_EQ(Load(bytes), 0);
    EXPECT_EQ(owner.Errors(), ImageFailure());
    EXPECT_EQ(owner.events.back(), "close");
    // The rows and the files unpacked before the failure stay for DeleteWorkFiles.
    EXPECT_EQ(ReadFile(data.targets[1].imagePath), "01234567");
    // The path is already recorded for the image that failed, so a clean-up by path covers an
    // incomplete file too.
    EXPECT_EQ(data.targets[2].imagePath, home + "Work/firmdata02.bin");
}

// Without a length of their own, an end address one too low shifts every later image.
TEST_F(Loader, EndAddressOneShortShiftsTheNextImage)
{
    PackageText text = ThreeImages();
    // Row 0 now takes 3 bytes, "abc". Row 1 takes the next 8 and so starts with the left-over d,
    // and row 2 gets "7x". The load still returns 1, because nothing between the images marks
    // where one begins.
    text.rows[0].end = "00001002";
    text.images.back() += "z";
    ASSERT_EQ(Load(text.Bytes()), 1);
    EXPECT_EQ(ReadFile(data.targets[0].imagePath), "abc");
    EXPECT_EQ(ReadFile(data.targets[1].imagePath), "d0123456");
}

// The length is end - start + 1 in 32 bits and must be neither 0 nor above the area size. 00001000
// to 00001003 is 4 bytes, which fits an area of 4 and not one of 3.
TEST_F(Loader, AreaSizeBoundary)
{
    struct AreaCase {
        const char* area;
        const char* start;
        const char* end;
        int result;
    };
    // The last two cases use the largest area there is, so the area limit cannot be what refuses
    // them. For 00000FFF - 00001000 the difference wraps to FFFFFFFF, and adding 1 gives 0, just
    // as with the full range.
    const AreaCase cases[] = {
        {"00000004", "00001000", "00001003", 1},  // exactly the area
        {"00000003", "00001000", "00001003", 0},  // one byte more than the area
        {"FFFFFFFF", "00001000", "00000FFF", 0},  // end below start
        {"FFFFFFFF", "00000000", "FFFFFFFF", 0},  // 2^32 bytes wrap to 0
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.area + std::string(" ") + c.end);
        PackageText text;
        text.rows[0].area = c.area;
        text.rows[0].start = c.start;
        text.rows[0].end = c.end;
        data = PackageData{};
        owner.events.clear();
        EXPECT_EQ(Load(text.Bytes()), c.result);
        if (c.result)
            EXPECT_TRUE(owner.Errors().empty());
        else
            EXPECT_EQ(owner.Errors(), ImageFailure());
    }
}

// Files of an earlier load do not stand in the way of the next one: row 0 has the same file name
// in both packages and must end up with the new bytes.
TEST_F(Loader, SecondLoadOverwritesTheImageFiles)
{
    ASSERT_EQ(Load(ThreeImages().Bytes()), 1);
    PackageText text;
    text.images = {"WXYZ"};
    data = PackageData{};
    ASSERT_EQ(Load(text.Bytes()), 1);
    EXPECT_EQ(ReadFile(home + "Work/firmdata00.bin"), "WXYZ");
}

// A file of the work folder that cannot be made or written is not a broken
// package: the file, its folder and the system's reason follow the message.
TEST_F(Loader, ImageFileThatCannotBeCreated)
{
    // A folder under the image's name makes the creation fail with the system's "Is a directory",
    // even for root, whom file permissions would not stop.
    fs::create_directories(home + "Work/firmdata00.bin");
    EXPECT_EQ(Load(PackageText{}.Bytes()), 0);
    EXPECT_EQ(owner.Errors(), ImageFailure("firmdata00.bin cannot be created in " + home + "Work: Is a directory"));
}

TEST_F(Loader, FullDiskWhileUnpackingIsNamed)
{
    // /dev/full in place of one image file fails every write with ENOSPC, as
    // a full file system does; the third image is large enough to be written
    // straight through, the first small enough to fail only when closed.
    PackageText text = ThreeImages();
    // 00400000 to 00404FFF is 0x5000 bytes, the size of the new image. The area has to grow along
    // with it, as the default of 0x100 would refuse the row before anything is written.
    text.rows[2].end = "00404FFF";
    text.rows[2].area = "00010000";
    text.images[2] = std::string(0x5000, 'x');
    WriteFile(packagePath, text.Bytes());
    fs::create_directory(home + "Work");
    // LoadPackage is not used here, so the test makes the work folder and records it in data
    // itself, which ExtractImages needs for its paths.
    data.workFolder = home + "Work";
    for (int row : {0, 2}) {
        SCOPED_TRACE(row);
        const std::string full = home + "Work/firmdata0" + std::to_string(row) + ".bin";
        // The package is opened again for each turn. ReadPackageHeader leaves the position behind
        // HEADER END, and ExtractImages reads the images on from there, so the two must be called
        // in this order on the same stream.
        std::FILE* package = std::fopen(packagePath.c_str(), "rb");
        ASSERT_NE(package, nullptr);
        ASSERT_EQ(ReadPackageHeader(package, data, owner), 1);
        owner.events.clear();
        // Stands in for the normal way of opening an image file. Only the one path is led to
        // /dev/full; the other images are written to the work folder as usual.
        const int result = ExtractImages(package, data, owner, [&full](const std::string& path) {
            return std::fopen(path == full ? "/dev/full" : path.c_str(), "wb");
        });
        std::fclose(package);
        EXPECT_EQ(result, 0);
        // One message only. The second one of a failed load is absent, because LoadPackage is not
        // part of this path.
        EXPECT_EQ(owner.Errors(), std::vector<std::string>{"Reading error of firmware data!\nfirmdata0" +
                                                           std::to_string(row) + ".bin cannot be written in " + home +
                                                           "Work: No space left on device"});
    }
}

TEST_F(Loader, ImageFileNameThatIsALinkIsNotWrittenThrough)
{
    fs::create_directories(home + "Work");
    // The link points to a file that does not exist. Opening it for writing in the plain way would
    // create "elsewhere", outside the work folder, so the link itself has to give way to a regular
    // file.
    fs::create_symlink(home + "elsewhere", home + "Work/firmdata00.bin");
    PackageText text;
    text.images = {"WXYZ"};
    ASSERT_EQ(Load(text.Bytes()), 1);
    EXPECT_FALSE(fs::exists(home + "elsewhere"));
    EXPECT_FALSE(fs::is_symlink(home + "Work/firmdata00.bin"));
    EXPECT_EQ(ReadFile(home + "Work/firmdata00.bin"), "WXYZ");
}

// Each of these paths ends before any header is read, so there is one error instead of the two of
// a broken package. The events are compared as a whole, from the first progress text to "close".
TEST_F(Loader, MissingPackageOrFolderShowsOnlyTheOpenMessageNamingTheFile)
{
    struct Case {
        std::string path;
        std::string reason;
    };
    // A FIFO would hold the open for ever (until someone writes into it).
    ASSERT_EQ(mkfifo((home + "fifo.bin").c_str(), 0600), 0);
    for (const Case& c :
         {Case{home + "missing.bin", "No such file or directory"}, Case{home, "is a folder, not a package file"},
          Case{home + "fifo.bin", "is not a regular file (a FIFO, a device or a socket)"},
          Case{"/dev/zero", "is not a regular file (a FIFO, a device or a socket)"}}) {
        owner.events.clear();
        EXPECT_EQ(LoadPackage(c.path, false, "", data, owner), 0);
        EXPECT_EQ(owner.events,
                  (std::vector<std::string>{"progress:Loading of update file...",
                                            "error:Processing error of open update file!\n" + c.path + ": " + c.reason,
                                            "close"}));
    }
}

// The system's message stays first; the folder and the reason follow it.
std::string WorkFolderMessage(const std::string& folder, const std::string& problem)
{
    return "Processing error of create work directory!\nThe work folder " + folder + " " + problem +
           "\n(KESTRUNE_HOME can name another program folder)";
}

TEST_F(Loader, WorkFolderThatCannotBeMadeIsNamedWithTheReason)
{
    // Only one level is made: a missing parent fails, and so does a file in the way.
    setenv("KESTRUNE_HOME", (home + "no/such/").c_str(), 1);
    WriteFile(packagePath, PackageText{}.Bytes());
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, owner), 0);
    EXPECT_EQ(owner.Errors(), (std::vector<std::string>{WorkFolderMessage(
                                  home + "no/such/Work", "cannot be created: No such file or directory")}));

    setenv("KESTRUNE_HOME", home.c_str(), 1);
    // A plain file takes the name Work. The message then names the cause in its own words instead
    // of the system's text.
    WriteFile(home + "Work", "not a folder");
    owner.events.clear();
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, owner), 0);
    EXPECT_EQ(owner.Errors(), (std::vector<std::string>{WorkFolderMessage(
                                  home + "Work", "cannot be created: a file of that name is in the way")}));
}

TEST_F(Loader, WorkFolderThatCannotBeWrittenIsNamedWithTheReason)
{
    fs::create_directory(home + "Work");
    chmod((home + "Work").c_str(), 0500);
    // Root may write in spite of mode 0500, and then the refusal cannot be brought about. The mode
    // is put back first because GTEST_SKIP leaves the test at once.
    if (access((home + "Work").c_str(), W_OK) == 0) {
        chmod((home + "Work").c_str(), 0700);
        GTEST_SKIP() << "this user writes a read-only folder all the same (root)";
    }
    WriteFile(packagePath, PackageText{}.Bytes());
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, owner), 0);
    chmod((home + "Work").c_str(), 0700);
    EXPECT_EQ(owner.Errors(),
              (std::vector<std::string>{WorkFolderMessage(home + "Work", "cannot be written: Permission denied")}));
}

TEST_F(Loader, AutomaticModeUnpacksIntoTheStationFolder)
{
    // In automatic mode the work folder goes below the station folder handed in, not below
    // KESTRUNE_HOME. The station folder must exist already, and the path is given without a
    // trailing '/'.
    std::string station = home + "05";
    fs::create_directory(station);
    WriteFile(packagePath, PackageText{}.Bytes());
    ASSERT_EQ(LoadPackage(packagePath, true, station, data, owner), 1);
    EXPECT_EQ(data.workFolder, station + "/Work");
    EXPECT_EQ(ReadFile(station + "/Work/firmdata00.bin"), "abcd");
}

// What is sent must be what was unpacked: an image changed in the work folder
// after the load (here reversed, so its byte sum still matches) is refused.
TEST_F(Loader, AnImageChangedInTheWorkFolderAfterTheLoadIsNotTaken)
{
    PackageText text;
    // 0x61 + 0x62 + 0x63 + 0x64 = 0x18A. The order of the bytes does not change the sum, so
    // comparing the sum alone would let dcba pass.
    text.rows[0].check = "0000018A";  // the byte sum of abcd and of dcba
    ASSERT_EQ(Load(text.Bytes()), 1);
    const TargetEntry& row = data.targets[0];
    std::vector<uint8_t> buffer(MaxImageSize, 0xFF);
    uint32_t length = 0;
    uint32_t sum = 0;
    std::string problem;
    // The untouched file must be taken first; otherwise the refusal below could have some other
    // cause.
    ASSERT_EQ(LoadImageAndCheck(row, buffer.data(), &length, &sum, &problem), 1) << problem;

    // The second entry writes the original bytes into a new file and must be taken, so it is the
    // content that counts and not whether the file was replaced.
    const std::pair<const char*, bool> replacements[] = {{"dcba", false}, {"abcd", true}};
    for (const auto& [bytes, taken] : replacements) {
        SCOPED_TRACE(bytes);
        // As another program would: a new file under the name.
        std::remove(row.imagePath.c_str());
        WriteFile(row.imagePath, bytes);
        // A text left from the refused turn would otherwise fail the comparison with "" on the
        // good one.
        problem.clear();
        EXPECT_EQ(LoadImageAndCheck(row, buffer.data(), &length, &sum, &problem), taken ? 1 : 0);
        EXPECT_EQ(problem, taken ? "" : ImageChangedText(row));
    }
    // The loop compares the problem with ImageChangedText itself and so says nothing about its
    // wording. This checks that the text names the file and what is wrong with it.
    EXPECT_NE(ImageChangedText(row).find(row.imagePath + " no longer holds the image unpacked from the package"),
              std::string::npos);
}

// A station folder or work folder that another user may change is refused
// before anything is unpacked into it, with the mend.
TEST_F(Loader, FoldersOtherUsersMayChangeAreRefusedWithTheMend)
{
    // One folder is spoiled in each case, by its mode or by its owner, and the other stays as it
    // was made. problem is the beginning of what must follow the folder's path in the message.
    struct FolderCase {
        const char* name;
        const char* folder;  // "" the station folder, "Work" its work folder
        mode_t mode;
        uid_t owner;  // 0: left as made
        const char* problem;
    };
    // Mode 01777 has the sticky bit, which keeps users from deleting each other's files but still
    // lets them add new ones, so it is refused as well.
    const FolderCase cases[] = {
        {"StationWritableByOthers", "", 0777, 0, "can be written by other users (mode 0777): chmod o-w '"},
        {"WorkWritableByOthers", "Work", 01777, 0, "can be written by other users (mode 1777): chmod o-w '"},
        {"StationOfAnotherUser", "", 0755, 65534, "belongs to user 65534, not to this user or root: make it this "
                                                  "user's (chown "},
        {"WorkOfAnotherUser", "Work", 0755, 65534, "belongs to user 65534"},
    };
    WriteFile(packagePath, PackageText{}.Bytes());
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a folder away. The case is passed over with a printed line because
        // GTEST_SKIP would end the whole test and leave out the cases after it.
        if (c.owner != 0 && geteuid() != 0) {
            std::printf("%s: skipped, giving a folder to another user needs root\n", c.name);
            continue;
        }
        const std::string station = home + c.name;
        fs::create_directories(station + "/Work");
        const std::string folder = *c.folder ? station + "/" + c.folder : station;
        // Set by chmod after the folder is made, as the mode given at creation is narrowed by the
        // umask.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        if (c.owner != 0) {
            ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        }
        owner.events.clear();
        EXPECT_EQ(LoadPackage(packagePath, true, station, data, owner), 0);
        const std::string which = *c.folder ? "work" : "station";
        // Has to stop the test, since the next check reads element 0.
        ASSERT_EQ(owner.Errors().size(), 1u);
        // rfind with position 0 looks at the start of the message only, so the command that
        // follows the problem is not compared in full.
        EXPECT_EQ(owner.Errors()[0].rfind("Processing error of create work directory!\nThe " + which + " folder " +
                                              folder + " " + c.problem,
                                          0),
                  0u)
            << owner.Errors()[0];
        EXPECT_FALSE(fs::exists(station + "/Work/firmdata00.bin"));
        // Made this user's own and closed to others, it is taken.
        if (c.owner != 0) {
            ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
        }
        // With the owner and the mode put right, the same folder is taken and the load returns 1.
        // This shows that the spoiled property alone caused the refusal.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(LoadPackage(packagePath, true, station, data, owner), 1);
    }
}

// A work folder the loader makes itself is never one it would refuse, even
// under a umask that lets others write.
TEST_F(Loader, WorkFolderMadeUnderAnOpenUmaskIsNotWritableByOthers)
{
    // The umask belongs to the whole process, so it is put back straight after the load. The check
    // in between is an EXPECT, which lets the test go on to that line even when it fails.
    const mode_t previous = umask(0);
    WriteFile(packagePath, PackageText{}.Bytes());
    EXPECT_EQ(LoadPackage(packagePath, false, "", data, owner), 1) << ::testing::PrintToString(owner.events);
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat((home + "Work").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWOTH, 0u);
}

TEST_F(Loader, WorkFolderFollowsTheProgramFolder)
{
    // With or without a '/' at its end, the program folder gives the same path with a single
    // separator. In automatic mode the station folder replaces it altogether.
    setenv("KESTRUNE_HOME", "/opt/kestrune", 1);
    EXPECT_EQ(WorkFolderFor(false, ""), "/opt/kestrune/Work");
    setenv("KESTRUNE_HOME", "/opt/kestrune/", 1);
    EXPECT_EQ(WorkFolderFor(false, ""), "/opt/kestrune/Work");
    EXPECT_EQ(WorkFolderFor(true, "/opt/kestrune/05"), "/opt/kestrune/05/Work");
}

TEST_F(Loader, DeleteWorkFilesRemovesImagesAndParameterFileButNotTheFolder)
{
    ASSERT_EQ(Load(ThreeImages().Bytes()), 1);
    // The load leaves this file to others, so the test records a path and writes the file.
    // DeleteWorkFiles goes by the paths in data: other.txt is in none of them and stays, and so
    // does the folder that holds it.
    data.parameterFilePath = home + "Work/parameter.bin";
    WriteFile(data.parameterFilePath, "params");
    WriteFile(home + "Work/other.txt", "kept");
    std::remove(data.targets[1].imagePath.c_str());  // a missing file is passed over
    DeleteWorkFiles(data);
    EXPECT_FALSE(fs::exists(data.targets[0].imagePath));
    EXPECT_FALSE(fs::exists(data.targets[2].imagePath));
    EXPECT_FALSE(fs::exists(data.parameterFilePath));
    EXPECT_TRUE(fs::exists(home + "Work/other.txt"));
}

// Garbage of every kind ends with the messages and writes nothing beside the work folder.
TEST_F(Loader, GarbledPackagesFailCleanly)
{
    std::string valid = ThreeImages().Bytes();
    // A fixed start value makes the same 200 packages on every run, so a failing round number can
    // be repeated.
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        std::string bytes = valid;
        for (int flips = 0; flips < 4; ++flips) {
            // The multiplication wraps at 32 bits. The first step turns 7 into 3429651764, whose
            // top byte, 204, becomes the new value, while the bits above the lowest eight choose
            // the position.
            seed = seed * 1103515245u + 12345u;
            bytes[(seed >> 8) % bytes.size()] = char(seed >> 24);
        }
        seed = seed * 1103515245u + 12345u;
        // Cuts the package to a length from 0 up to its full size; the + 1 keeps the full size
        // possible, and the text never grows.
        bytes.resize((seed >> 8) % (bytes.size() + 1));
        data = PackageData{};
        owner.events.clear();
        int result = Load(bytes);
        ASSERT_FALSE(owner.events.empty());
        EXPECT_EQ(owner.events.back(), "close");
        // A round may still load, when the changes hit bytes that do not matter, so no fixed
        // result is expected. The result must agree with the messages: 1 without any error, 0 with
        // exactly two.
        EXPECT_EQ(result == 1, owner.Errors().empty()) << round;
        if (!result) {
            EXPECT_EQ(owner.Errors().size(), 2u) << round;
        }
    }
    // Garbled fields must not lead to a file anywhere else in the program folder.
    for (const auto& entry : fs::directory_iterator(home)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Work" || name == "package.bin") << name;
    }
    for (const auto& entry : fs::directory_iterator(home + "Work")) {
        std::string name = entry.path().filename().string();
        // "firmdata", two digits and ".bin" make 14 characters, so a damaged row cannot have led
        // to a longer name or another kind of file.
        EXPECT_TRUE(name.size() == 14 && name.rfind("firmdata", 0) == 0) << name;
    }
}

}  // namespace
