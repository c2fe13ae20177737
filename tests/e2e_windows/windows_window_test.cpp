// kestrune.exe's window under Wine against the Linux kestrune-sim, worked
// by the window-driver tool as an automation script or an operator would:
// the communication check, updates over Ethernet and COM1, a stop in the
// middle with the block kept on the face, the Restore question, the
// product's versions, Quit, every control reachable at 1024x768; and
// kestrune.exe /05 without a window, and a station installed in a Japanese
// folder.
#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

#include "e2e_windows/windows_build.h"
#include "e2e_windows/wine_window.h"
#include "platform/folder_lock.h"
#include "support/manifests.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// Control IDs of template 102 and the Status window.
const std::string Rs232c = "1000", Ethernet = "1001", CheckComm = "1038", Update = "1040", Quit = "1041",
                  Advanced = "1070", Restore = "1073", CheckVersion = "1039", KeptGroup = "1071", KeptText = "1072",
                  ProductVersions = "1075", Select = "1009", SelectMode = "1033", BackupBox = "1047", SkipBox = "1054",
                  Stop = "1049";
const std::string Ok = "1", Yes = "6", No = "7", Close = "2";

// No image and no parameter file: only the lock of one process per folder, which stays.
bool HoldsNoWorkFiles(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename() != FolderLockFileName) return false;
    return !error;
}

class WindowsWindow : public WineWindowTest {
protected:
    // The two-target package as the default package in C:\Tools.
    void InstallDefaultPackage(uint32_t seed)
    {
        BuildTwoTargetPackage(seed);
        fs::copy_file(home.File("package.bin"), Tools("KPLZ_MDX770RQ_R0039.bin"));
    }
    std::vector<std::string> Window() const { return {"window", Title, "120"}; }
    static std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
    {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    // Quit, then the window is gone and the program has ended with 0.
    void QuitWindow()
    {
        const CliResult quit = Drive(Join({Window(), {"click", Quit, "gone", "60"}}));
        EXPECT_EQ(quit.status, 0) << quit.output;
        EXPECT_EQ(WindowExit(), 0) << ReadWholeFile(home.File("window.txt"));
    }
};

TEST_F(WindowsWindow, CheckCommunicationSaysOkWithTheProductAndNgWithoutIt)
{
    InstallDefaultPackage(61);
    ASSERT_TRUE(product.Start(home, "127.0.35.1", TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    ASSERT_TRUE(StartWindow());
    // The shipped face first, as the technician sees it; then the check.
    const CliResult ok = Drive(Join({Window(),
                                     {"shot", ShotPath("main"), "text", CheckComm, "state", Ethernet, "click", Ethernet,
                                      "ip", "127.0.35.1", "click", CheckComm, "box", "120", "answer", Ok}}));
    ASSERT_EQ(ok.status, 0) << ok.output;
    EXPECT_THAT(ok.output, HasSubstr("text 1038: Check communication\n"));
    EXPECT_THAT(ok.output, HasSubstr("state 1001: visible=1 enabled=1 checked=0\n"));
    EXPECT_THAT(ok.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: Communication check OK.\n"));
    KeepScreenshot("main");

    // A part over 255 goes nowhere: the box says why, and the check does not start.
    const CliResult refused = Drive(
        Join({Window(),
              {"ip-part", "4", "300", "click", CheckComm, "box", "60", "answer", Ok, "no-box", "ip", "127.0.35.1"}}));
    ASSERT_EQ(refused.status, 0) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: The IP address 127.0.35.300 is refused: its "
                                          "part 4 is 300, and each part is 0 to 255.\n"));

    product.Stop();
    const CliResult ng = Drive(Join({Window(),
                                     {"click", CheckComm, "box", "120", "shot", ShotPath("result-box"), "answer", Ok,
                                      "enabled", CheckComm, "30"}}));
    ASSERT_EQ(ng.status, 0) << ng.output;
    EXPECT_THAT(ng.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: Communication check NG!"));
    // The link's own reason under the result, naming the address.
    EXPECT_THAT(ng.output, HasSubstr("127.0.35.1"));
    KeepScreenshot("result-box");
    QuitWindow();
}

TEST_F(WindowsWindow, EnterAndEscapeLeaveTheWindowOpenAndTheCloseBoxKeepsTheWorkFiles)
{
    InstallDefaultPackage(68);
    ASSERT_TRUE(StartWindow());
    // Enter on a radio is the dialog's OK, which does nothing; Escape does nothing either.
    const CliResult keys = Drive(Join({Window(),
                                       {"key", Rs232c, "13", "no-box", "key", Rs232c, "27", "no-box", "key", Quit, "27",
                                        "no-box", "close", "gone", "60"}}));
    ASSERT_EQ(keys.status, 0) << keys.output;
    EXPECT_EQ(WindowExit(), 0);
    // Unlike Quit, the close box leaves the unpacked images in Work.
    EXPECT_FALSE(HoldsNoWorkFiles(Tools("Work")));
}

struct LinkCase {
    const char* name;
    const char* address;  // empty: COM1, the product's pseudo-terminal
};

class WindowsWindowUpdate : public WindowsWindow, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WindowsWindowUpdate, UpdateWritesTheImagesAndQuitLeavesWorkEmpty)
{
    InstallDefaultPackage(62);
    const std::string address = GetParam().address;
    ASSERT_TRUE(product.Start(home, address, TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    ASSERT_TRUE(StartWindow());
    std::vector<std::string> link = address.empty() ? std::vector<std::string>{"click", Rs232c}
                                                    : std::vector<std::string>{"click", Ethernet, "ip", address};
    const CliResult run = Drive(
        Join({Window(),
              link,
              {"click", Update, "status", "Updating...", "120", "box", "300", "answer", Ok, "enabled", Update, "30"}}));
    product.Stop();
    ASSERT_EQ(run.status, 0) << run.output << ReadWholeFile(home.File("window.txt"));
    EXPECT_THAT(run.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: Update completed.\n"));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), MainImage());
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), SubImage());
    // The images were unpacked into Work beside the program; Quit deletes them.
    ASSERT_TRUE(fs::is_directory(Tools("Work")));
    EXPECT_FALSE(HoldsNoWorkFiles(Tools("Work")));
    QuitWindow();
    EXPECT_TRUE(HoldsNoWorkFiles(Tools("Work")));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsWindowUpdate,
                         ::testing::Values(LinkCase{"Ethernet", "127.0.35.2"}, LinkCase{"Com1", ""}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(WindowsWindow, StopKeepsTheBlockOnTheFaceAndRestoreAsksBeforeAnotherAddress)
{
    InstallDefaultPackage(63);
    // A package whose options allow the backup, chosen through Select (the
    // default package's options are overruled at start-up); MAIN slow to
    // erase, so that Stop is clicked while the run waits for the product.
    ASSERT_TRUE(WriteBytes(home.File("main.bin"), PatternBytes(24000, 64)));
    ASSERT_TRUE(WriteBytes(home.File("sub.bin"), PatternBytes(1000, 65)));
    ASSERT_TRUE(BuildPackage(
        home, "[package]\ninfo_slots = 2\nconnect_baud = 0\nlink_flags = 0x3\nmw = on\nbp = on\n\n" + MainAndSubRows))
        << ReadWholeFile(home.File("pack.txt"));
    fs::copy_file(home.File("package.bin"), Tools("backup.bin"));
    std::vector<std::string> options = TwoTargetProduct;
    options.insert(options.end(), {"--erase-ms", "8000"});
    ASSERT_TRUE(product.Start(home, "127.0.35.3", options)) << ReadWholeFile(home.File("sim.txt"));
    ASSERT_TRUE(StartWindow());

    const CliResult chosen =
        Drive(Join({Window(), {"click", Advanced,  "click", Select,      "open",  "C:\\Tools\\backup.bin",
                               "60",    "enabled", Update,  "60",        "check", BackupBox,
                               "1",     "check",   SkipBox, "0",         "click", Advanced,
                               "click", Ethernet,  "ip",    "127.0.35.3"}}));
    ASSERT_EQ(chosen.status, 0) << chosen.output;
    const CliResult stopped =
        Drive(Join({Window(),
                    {"click", Update, "status", "[MAIN] Erasing...", "120", "shot", ShotPath("status"), "status-click",
                     Stop, "box", "30", "answer", Yes,
                     // The question was answered while the erase went on.
                     "status", "[MAIN] Erasing...", "0", "box", "120", "answer", Ok, "box", "120", "answer", Ok,
                     "enabled", Update, "30", "state", KeptGroup, "text", KeptText}}));
    ASSERT_EQ(stopped.status, 0) << stopped.output << ReadWholeFile(home.File("window.txt"));
    KeepScreenshot("status");
    EXPECT_THAT(stopped.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: Stop this run at the next safe point?"));
    EXPECT_THAT(stopped.output, HasSubstr("Interrupted while: "));
    EXPECT_THAT(stopped.output, HasSubstr("box VARLO KPLZ_MDX770RQ_R0039: Update Failed!"));
    EXPECT_THAT(stopped.output, HasSubstr("state 1071: visible=1 enabled=1"));
    EXPECT_THAT(stopped.output, HasSubstr("127.0.35.3"));
    EXPECT_TRUE(fs::exists(Tools("Work/parameter.pending")));

    // Another unit at another address: the window asks before writing the block there; No refuses it.
    const CliResult restore = Drive(Join({Window(),
                                          {"ip", "127.0.35.4", "click", Restore, "box", "60", "answer", No, "box", "60",
                                           "answer", Ok, "state", KeptGroup}}));
    ASSERT_EQ(restore.status, 0) << restore.output;
    EXPECT_THAT(restore.output, HasSubstr("Is it the same unit?"));
    EXPECT_THAT(restore.output, HasSubstr("The parameter block is not restored: "));
    EXPECT_THAT(restore.output, HasSubstr("state 1071: visible=1"));
    EXPECT_TRUE(fs::exists(Tools("Work/parameter.pending")));
    product.Stop();
    const CliResult quit = Drive(Join({Window(), {"click", Quit, "gone", "60"}}));
    EXPECT_EQ(quit.status, 0) << quit.output;
    EXPECT_EQ(WindowExit(), 0);
}

TEST_F(WindowsWindow, EveryControlIsReachableAt1024x768AndBothVersionListsShow)
{
    InstallDefaultPackage(66);
    ASSERT_TRUE(product.Start(home, "127.0.35.5", TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));
    ASSERT_TRUE(StartWindow());
    const CliResult run = Drive(Join({Window(),
                                      {"click",
                                       Advanced,
                                       "shot",
                                       ShotPath("advanced"),
                                       "reach",
                                       "click",
                                       Ethernet,
                                       "ip",
                                       "127.0.35.5",
                                       "click",
                                       CheckVersion,
                                       "list",
                                       "60",
                                       "answer",
                                       Close,
                                       "click",
                                       ProductVersions,
                                       "list",
                                       "120",
                                       "answer",
                                       Close,
                                       "enabled",
                                       Update,
                                       "30"}}));
    product.Stop();
    ASSERT_EQ(run.status, 0) << run.output;
    KeepScreenshot("advanced");
    EXPECT_THAT(run.output, HasSubstr("reach "));
    // The package's own list, in the columns of template 104.
    EXPECT_THAT(run.output, HasSubstr("list Check Version: ID:TargetName   Version | 01:MAIN         01.23"));
    EXPECT_THAT(run.output,
                HasSubstr("list Product Versions: The product's versions, asked over Ethernet 127.0.35.5:23"));
    EXPECT_THAT(run.output, HasSubstr("01:MAIN         01.23"));
    QuitWindow();
}

// A screen too low for the advanced panel: the window takes the screen's
// height and scrolls, and every control still comes into view.
class WindowsWindowLowScreen : public WindowsWindow {
protected:
    std::string ScreenSize() const override { return "800x480"; }
};

TEST_F(WindowsWindowLowScreen, TheAdvancedPanelScrollsAndEveryControlComesIntoView)
{
    InstallDefaultPackage(69);
    ASSERT_TRUE(StartWindow());
    const CliResult run = Drive(Join({Window(), {"click", Advanced, "reach", "state", "1039"}}));
    ASSERT_EQ(run.status, 0) << run.output;
    // All of the window on the screen, no taller than it.
    EXPECT_THAT(run.output, ::testing::ContainsRegex("reach [0-9]+ controls, window [0-9]+x(4[0-7][0-9]|480)\n"));
    EXPECT_THAT(run.output, HasSubstr("state 1039: visible=1 enabled=1"));
    QuitWindow();
}

// A laptop's 1920x1080 at 150 %: the dialogs grow by half, and the window
// still fits the screen with every control in reach.
class WindowsWindowHighDpi : public WindowsWindow {
protected:
    std::string ScreenSize() const override { return "1920x1080"; }
    void SetUp() override
    {
        WindowsWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* key : {"HKCU\\Control Panel\\Desktop", "HKCC\\Software\\Fonts"}) {
            const CliResult dpi =
                wine.RunProgram("reg", {"add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f"},
                                wine.Tools(), home.File("dpi.txt"), 120);
            ASSERT_EQ(dpi.status, 0) << dpi.output;
        }
    }
};

TEST_F(WindowsWindowHighDpi, TheWindowFitsAndEveryControlComesIntoView)
{
    InstallDefaultPackage(70);
    ASSERT_TRUE(StartWindow());
    const CliResult run = Drive(Join({Window(), {"click", Advanced, "reach", "shot", ShotPath("dpi-advanced")}}));
    ASSERT_EQ(run.status, 0) << run.output;
    KeepScreenshot("dpi-advanced");
    // Grown with the dialog font (about 350 pixels wide at 100 %), and all of it on the screen.
    std::smatch size;
    const std::string output = run.output;
    ASSERT_TRUE(std::regex_search(output, size, std::regex("reach [0-9]+ controls, window ([0-9]+)x([0-9]+)\n")))
        << output;
    EXPECT_GE(std::stoi(size[1]), 420) << output;
    EXPECT_LE(std::stoi(size[2]), 1080) << output;
    QuitWindow();
}

TEST_F(WindowsWindow, StationRunsWithoutAWindowAndIsReadByNameThroughTheMapping)
{
    // A window program: Windows opens no console for it.
    const std::vector<uint8_t> exe = ReadBytes(Tools("kestrune.exe"));
    ASSERT_GT(exe.size(), 0x200u);
    const size_t pe = size_t(exe[0x3C]) | size_t(exe[0x3D]) << 8;
    ASSERT_LT(pe + 0x5E, exe.size());
    EXPECT_EQ(std::string(exe.begin() + long(pe), exe.begin() + long(pe) + 4), std::string("PE\0\0", 4));
    EXPECT_EQ(int(exe[pe + 0x5C]) | int(exe[pe + 0x5D]) << 8, 2) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";

    BuildTwoTargetPackage(67);
    fs::create_directories(Tools("05"));
    const std::string information = "IPAddress;127.0.35.6\r\nSkip;OFF\r\nDrive;C:\\Pkg\r\n";
    ASSERT_TRUE(WriteBytes(Tools("05/UpdateInformation05.txt"), {information.begin(), information.end()}));
    fs::create_directories(wine.DriveC() + "/Pkg");
    fs::copy_file(home.File("package.bin"), wine.DriveC() + "/Pkg/KPLZ_MDX770RQ_R0040.bin");
    ASSERT_TRUE(product.Start(home, "127.0.35.6", TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));

    ChildProcess reader;
    ASSERT_TRUE(wine.StartProgram(reader, WindowsTestTool("station-table-reader"), {"5", "SUCCESS", "60"}, wine.Tools(),
                                  home.File("reader.txt")));
    ChildProcess station;
    ASSERT_TRUE(wine.StartProgram(station, Tools("kestrune.exe"), {"/05"}, wine.Tools(), home.File("station.txt")));
    EXPECT_EQ(station.Wait(300), 0) << ReadWholeFile(home.File("station.txt"));
    ASSERT_TRUE(WaitForFileText(home.File("reader.txt"), "holding", 60)) << ReadWholeFile(home.File("reader.txt"));
    reader.Stop();
    product.Stop();
    const std::string seen = ReadWholeFile(home.File("reader.txt"));
    EXPECT_THAT(seen, HasSubstr("seen \"Updating...\""));
    EXPECT_THAT(seen, HasSubstr("05 status=\"SUCCESS\""));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), MainImage());
    // What kestrune /05 prints on Linux: the status lines and the result, on standard error.
    const std::string printed = LinuxLines(ReadWholeFile(home.File("station.txt")));
    EXPECT_THAT(printed, HasSubstr("Updating..."));
    EXPECT_THAT(printed, HasSubstr("Update completed."));
    // No window was shown: the driver finds none.
    const CliResult none = Drive({"window", "VARLO Quillmark 3 Version B010 (REBOOT)  <Factory Mode>", "1"});
    EXPECT_NE(none.status, 0) << none.output;
}

TEST_F(WindowsWindow, StationInAJapaneseFolderUpdatesFromAJapaneseFolder)
{
    // kestrune.exe where a Japanese user keeps it: its work folder, its
    // logs and every image it reads back lie under that name.
    const std::string programs = wine.DriveC() + "/ツール";
    fs::create_directories(programs + "/07");
    fs::copy_file(Tools("kestrune.exe"), programs + "/kestrune.exe");
    for (const std::string& dll : WindowsDlls()) fs::copy_file(dll, programs + "/" + fs::path(dll).filename().string());
    BuildTwoTargetPackage(68);
    const std::string packages = wine.DriveC() + "/ファーム";
    fs::create_directories(packages);
    fs::copy_file(home.File("package.bin"), packages + "/KPLZ_MDX770RQ_R0040.bin");
    const std::string information = "IPAddress;127.0.35.7\r\nSkip;OFF\r\nDrive;C:\\ファーム\r\n";
    ASSERT_TRUE(WriteBytes(programs + "/07/UpdateInformation07.txt", {information.begin(), information.end()}));
    ASSERT_TRUE(product.Start(home, "127.0.35.7", TwoTargetProduct)) << ReadWholeFile(home.File("sim.txt"));

    ChildProcess station;
    ASSERT_TRUE(wine.StartProgram(station, programs + "/kestrune.exe", {"/07"}, programs, home.File("station.txt")));
    EXPECT_EQ(station.Wait(300), 0) << ReadWholeFile(home.File("station.txt"));
    product.Stop();
    EXPECT_THAT(LinuxLines(ReadWholeFile(home.File("station.txt"))), HasSubstr("Update completed."));
    EXPECT_EQ(ReadBytes(product.DumpFile("target01.bin")), MainImage());
    EXPECT_EQ(ReadBytes(product.DumpFile("target02.bin")), SubImage());
    // Nothing was written under a name with the characters lost.
    for (const auto& entry : fs::recursive_directory_iterator(wine.DriveC()))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("?"))) << entry.path();
}

}  // namespace
