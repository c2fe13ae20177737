#include <gtest/gtest.h>

#include <algorithm>

#include "app/updater_app.h"
#include "support/package_bytes.h"
#include "recording_front_end.h"
#include "temp_folder.h"

namespace {

using namespace ControlId;

// One package serves both the default and the chosen route, so their differing results come from
// the route alone.
PackageRecipe OptionsOnPackage()
{
    PackageRecipe recipe;
    recipe.optionLines = {"MW:ON", "BP:ON", "PV:OFF"};
    PackageImage main;
    PackageImage net;
    net.targetId = 12;
    net.name = "NET";
    // The low bits, 0x06, lack 0x01, the RS-232C bit, so this target is not offered on the serial
    // link. The 3 above them is the image kind.
    net.linkInfo = 0x030006;
    recipe.images = {main, net};
    return recipe;
}

TEST(StartUp, MissingDefaultPackageShowsTheLoaderErrorAndEnds)
{
    // Made before the application, because default and relative package paths are resolved in this
    // folder.
    TempProgramFolder folder;
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterApp app(frontEnd, clock, {});
    EXPECT_FALSE(app.InitInstance());
    CUpdaterDlg* dlg = app.Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->Ended());
    EXPECT_EQ(frontEnd.endResult, DialogResultCancel);
    EXPECT_TRUE(frontEnd.Only("modal").empty());  // never shown
    ASSERT_FALSE(frontEnd.Only("stop:").empty());
    // The box names the file it looked for, after the system's own text.
    EXPECT_EQ(frontEnd.Only("stop:").back(), "stop:[VARLO KPLZ_MDX770RQ_R0039]Processing error of open update file!\n" +
                                                 folder.Path() + "/KPLZ_MDX770RQ_R0039.bin: No such file or directory");
    // The closing delay is counted on the virtual clock, which must have advanced by at least 1.5
    // seconds.
    EXPECT_GE(clock.NowMicros(), 1500000u);  // through Quit
    EXPECT_EQ(dlg->State().packagePath, folder.Path() + "/KPLZ_MDX770RQ_R0039.bin");
}

TEST(StartUp, DefaultsWinOverThePackageOptionLines)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), OptionsOnPackage());
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterApp app(frontEnd, clock, {});
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    // The message is built only if the check fails, and the empty case is tested first because
    // back() on an empty vector is undefined.
    ASSERT_FALSE(dlg.Ended()) << (frontEnd.Only("stop:").empty() ? "" : frontEnd.Only("stop:").back());
    EXPECT_EQ(frontEnd.Only("modal").size(), 1u);

    const ControllerState& s = dlg.State();
    EXPECT_EQ(s.checkMode, CheckModeSum);
    EXPECT_EQ(s.operationMode, OperationModeAll);
    EXPECT_TRUE(s.skipSameVersion);
    EXPECT_FALSE(s.backupParameters);
    // The same recipe loaded by choice gives multi-select 1, backup on and skip off; the default
    // start turns all three round.
    EXPECT_EQ(s.package.header.multiSelectOption, 0);
    EXPECT_EQ(s.package.header.skipOption, 1);
    EXPECT_EQ(s.package.header.backupOption, 0);
    const CDialogModel& m = dlg.Model();
    EXPECT_FALSE(m.IsEnabled(RadioSelect));
    EXPECT_FALSE(m.IsEnabled(BackupBox));
    EXPECT_TRUE(m.IsEnabled(SkipBox));
    EXPECT_EQ(m.Control(SkipBox).value, 1);
    EXPECT_EQ(m.RadioIndex(RadioVerify, 2), CheckModeSum);
    EXPECT_TRUE(m.IsEnabled(UpdateButton));
    EXPECT_TRUE(m.IsEnabled(CheckVersionButton));

    EXPECT_EQ(s.packageKeyText, "4B504C5A");
    EXPECT_EQ(m.Control(FirstTargetBox).text, "01:MAIN");
    EXPECT_EQ(m.Control(FirstTargetBox + 1).text, "--:-----");  // not over RS-232C

    EXPECT_EQ(m.title, "VARLO KPLZ_MDX770RQ_R0039");
    EXPECT_EQ(m.aboutMenuText, "Kestrune のﾊﾞｰｼﾞｮﾝ情報(&A)...");
    const std::vector<std::string> ports{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};
    EXPECT_EQ(m.Control(PortList).items, ports);
    EXPECT_EQ(m.Control(PortList).value, 0);
    const std::vector<std::string> bauds{"  9600bps", " 19200bps", " 38400bps", " 57600bps", "115200bps"};
    EXPECT_EQ(m.Control(BaudList).items, bauds);
    EXPECT_EQ(m.Control(BaudList).value, 4);
    EXPECT_EQ(m.Control(IpAddress).address, (std::array<uint8_t, 4>{192, 168, 0, 1}));
    EXPECT_EQ(m.Control(PortEdit).text, "5000");
    EXPECT_EQ(m.RadioIndex(RadioRs232c, 3), LinkRS232C);
}

TEST(StartUp, DetectedPortsFollowTheEightComNames)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), OptionsOnPackage());
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    StartOptions options;
    // A pair is the device to open and the text to list. The second pair has equal halves, so its
    // path is shown as it is.
    options.detectedPorts = {{"/dev/ttyUSB0", "/dev/ttyUSB0 - FT232R USB UART"}, {"/dev/ttyACM0", "/dev/ttyACM0"}};
    CUpdaterApp app(frontEnd, clock, {}, options);
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    ASSERT_FALSE(dlg.Ended());
    DialogControl& list = dlg.Model().Control(PortList);
    const std::vector<std::string> ports{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8",
                                         "/dev/ttyUSB0 - FT232R USB UART", "/dev/ttyACM0"};
    // The eight fixed names take indexes 0 to 7, so the detected ports are 8 and 9.
    EXPECT_EQ(list.items, ports);
    EXPECT_EQ(list.value, 0);
    EXPECT_EQ(dlg.State().comPortDevice, "");

    // The operator picks an entry: the state names its device; a COM entry names none.
    list.value = 9;
    // Changing the control alone does not alter the state; TakeControls carries it over. The
    // recording front end's own TakeControls is empty, so the value set here survives.
    dlg.TakeControls();
    EXPECT_EQ(dlg.State().comPortIndex, 9);
    EXPECT_EQ(dlg.State().comPortDevice, "/dev/ttyACM0");
    list.value = 2;
    dlg.TakeControls();
    EXPECT_EQ(dlg.State().comPortDevice, "");

    // A device given by path: its own entry, or a new one at the end.
    EXPECT_EQ(dlg.SelectSerialDevice("/dev/ttyUSB0"), 8);
    // Entries 0 to 9 are taken, so an unlisted path lands at 10 with the path itself as its text.
    EXPECT_EQ(dlg.SelectSerialDevice("/dev/pts/7"), 10);
    EXPECT_EQ(list.items.back(), "/dev/pts/7");
    dlg.TakeControls();
    EXPECT_EQ(dlg.State().comPortDevice, "/dev/pts/7");
}

TEST(StartUp, ALinkThatDoesNotOpenIsShownWithItsReasonBeforeTheResult)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), OptionsOnPackage());
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterApp app(frontEnd, clock, {});
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    ASSERT_FALSE(dlg.Ended());
    dlg.SelectSerialDevice("/dev/kestrune-no-such-port");
    frontEnd.events.clear();
    dlg.OnCommand(CheckCommButton);

    const std::string reason = "/dev/kestrune-no-such-port: no such device; kestrune-cli ports lists the serial ports of this PC";
    EXPECT_EQ(dlg.LastLinkFailure(), reason);
    const auto link = std::find(frontEnd.events.begin(), frontEnd.events.end(), "link:" + reason);
    const auto result = std::find(frontEnd.events.begin(), frontEnd.events.end(),
                                  "stop:[VARLO KPLZ_MDX770RQ_R0039]Communication check NG!");
    ASSERT_NE(link, frontEnd.events.end());
    ASSERT_NE(result, frontEnd.events.end());
    EXPECT_LT(link, result);
}

// The Select button's path (kestrune-cli --package) keeps what the package's
// option lines allow; only the default start-up forces them.
TEST(StartUp, ChosenPackageKeepsItsOptions)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("other.bin"), OptionsOnPackage());
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    StartOptions options;
    // A bare file name; the state later holds it joined to the program folder.
    options.packagePath = "other.bin";
    CUpdaterApp app(frontEnd, clock, {}, options);
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    ASSERT_FALSE(dlg.Ended());
    const ControllerState& s = dlg.State();
    EXPECT_EQ(s.packagePath, folder.File("other.bin"));
    EXPECT_EQ(s.package.header.multiSelectOption, 1);
    EXPECT_TRUE(dlg.Model().IsEnabled(RadioSelect));
    EXPECT_TRUE(s.backupParameters);
    EXPECT_TRUE(dlg.Model().IsEnabled(BackupBox));
    EXPECT_FALSE(s.skipSameVersion);
    EXPECT_FALSE(dlg.Model().IsEnabled(SkipBox));
}

// A chosen package that does not load leaves the controller reset and the
// dialog open: Update and Check Version stay disabled.
TEST(StartUp, ChosenPackageThatDoesNotLoadLeavesTheControllerReset)
{
    TempProgramFolder folder;
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    StartOptions options;
    options.packagePath = folder.File("missing.bin");
    CUpdaterApp app(frontEnd, clock, {}, options);
    app.InitInstance();
    CUpdaterDlg& dlg = *app.Dialog();
    // A default package that is not there ends the dialog instead. Select stays enabled here, so
    // another file can be picked.
    EXPECT_FALSE(dlg.Ended());
    EXPECT_TRUE(dlg.State().packageKeyText.empty());
    EXPECT_FALSE(dlg.Model().IsEnabled(UpdateButton));
    EXPECT_FALSE(dlg.Model().IsEnabled(CheckVersionButton));
    EXPECT_TRUE(dlg.Model().IsEnabled(SelectButton));
    EXPECT_FALSE(frontEnd.Only("stop:").empty());
}

TEST(StartUp, ResetClearsThePackageSoEveryTargetShowsByItsId)
{
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    CUpdaterDlg dlg(frontEnd, clock, {});
    ControllerState& s = dlg.State();
    // The fields checked below first get values other than the reset ones, so a field that
    // ResetState left untouched would fail.
    FillRow(s.package, 0, 5, "MAIN", 1, 0);
    s.package.header.linkFlags = 1;
    s.package.header.multiSelectOption = 1;
    s.targetSelected[0] = true;
    s.packageKeyText = "4B504C5A";
    s.package.parameterFilePath = "x";
    dlg.ResetState();
    // The link flags reset to 7, the three low bits set, and not to 0.
    EXPECT_EQ(s.package.header.linkFlags, 7u);
    // Row 0 is a valid row, so an unused entry has to hold NoRow; a zero would send the lookup to
    // row 0.
    for (uint8_t entry : s.package.rowOfTarget) EXPECT_EQ(entry, NoRow);
    EXPECT_EQ(s.package.targets[0].targetId, 0);
    EXPECT_FALSE(s.targetSelected[0]);
    EXPECT_TRUE(s.packageKeyText.empty());
    EXPECT_TRUE(s.package.parameterFilePath.empty());
    EXPECT_EQ(s.package.header.multiSelectOption, 0);
    EXPECT_EQ(dlg.Model().Control(FirstTargetBox).text, "");
    EXPECT_FALSE(dlg.Model().IsEnabled(UpdateButton));
    dlg.ShowProgress(5, RunActivity::Erasing, "Erasing...", 0, 0);
    // ID 5 was MAIN before the reset. Without a row the text uses the ID and also drops the count.
    EXPECT_EQ(frontEnd.Only("status:").back(), "status:[ID:05] Erasing...");
}

}  // namespace
