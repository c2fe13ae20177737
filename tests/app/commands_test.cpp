/*
 * Sends button, menu and key commands to a dialog and checks the state, the controls and the front
 * end's event list afterwards. The first fixture starts with one listed target, and its tests
 * cover starting a run, choosing a package file and showing versions. The second fixture prepares
 * real work files, a serial engine and an open Status window, then compares the two ways of
 * ending. Commands take the operator's input from the dialog model, so the tests set a control
 * first and send the command after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/updater_texts.h"
#include "support/package_bytes.h"
#include "recording_front_end.h"
#include "report/error_codes.h"
#include "temp_folder.h"

namespace {

using namespace ControlId;

class Commands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the row and the model name are filled in, and the list and
        // control states are derived from them last.
        dlg.ResetState();
        ControllerState& s = dlg.State();
        FillRow(s.package, 0, 1, "MAIN", 1, 0);
        s.package.header.modelName = "MDX770RQ";
        dlg.ShowTargetList();
        dlg.UpdateControlStates();
        // Drops what the set-up itself reported, so that a test can compare the whole event list
        // with its own expectation.
        frontEnd.events.clear();
    }
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    // Declared after frontEnd and clock because its constructor takes both: members are built in
    // declaration order and destroyed in reverse.
    RecordingDlg dlg{frontEnd, clock, {}};
};

TEST_F(Commands, UpdateWithNoTickedRowReportsNoTargetAndStartsNothing)
{
    // Changes only the control, not targetSelected in the state; the command has to read the box
    // back to find that nothing is ticked.
    dlg.Model().Control(FirstTargetBox).value = 0;  // the operator unticked it
    dlg.OnCommand(UpdateButton);
    EXPECT_EQ(dlg.LastResultCode(), ResultNoTarget);
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"beep:442:100",
                                                         "stop:[VARLO KPLZ_MDX770RQ_R0039]Update target is not selected!"}));
    EXPECT_EQ(dlg.State().targetsSelected, 0);
    EXPECT_EQ(dlg.serialEngine, nullptr);
}

// Over IEEE1394 the rows are counted (All mode ticks every labelled row) but
// neither command starts a run.
TEST_F(Commands, Ieee1394CountsTheRowsAndStartsNothing)
{
    FillRow(dlg.State().package, 1, 2, "SUB", 1, 0);
    dlg.Model().SetRadioIndex(RadioRs232c, 3, LinkIEEE1394);
    dlg.OnCommand(RadioIeee1394);
    // The radio click has done its work; from here on only the two buttons could add an event.
    frontEnd.events.clear();
    // A left-over count from an earlier run, which the new count must set back to 0.
    dlg.State().targetsDone = 9;
    dlg.OnCommand(UpdateButton);
    dlg.OnCommand(CheckCommButton);
    EXPECT_EQ(dlg.State().targetsSelected, 2);
    EXPECT_EQ(dlg.State().targetsDone, 0);
    EXPECT_TRUE(frontEnd.events.empty());
    EXPECT_EQ(dlg.LastResultCode(), -1);
}

TEST_F(Commands, EnterAndEscapeDoNotCloseTheWindow)
{
    dlg.OnCommand(Ok);
    // Escape (27) is reported as handled and goes no further. Enter (13) is passed on, and the Ok
    // command it leads to, sent above, must leave the dialog open.
    EXPECT_EQ(dlg.PreTranslateKey(27), 1);
    EXPECT_EQ(dlg.PreTranslateKey(13), 0);
    EXPECT_FALSE(dlg.Ended());
}

TEST_F(Commands, AboutBoxFromTheSystemMenu)
{
    dlg.OnSysCommand(AboutCommand);
    // A system command other than About; the single "about:" event below shows that it opened no
    // second box.
    dlg.OnSysCommand(17);
    ASSERT_EQ(frontEnd.Only("about:").size(), 1u);
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // text after the bar open.
    EXPECT_EQ(frontEnd.Only("about:")[0].rfind("about:Kestrune のﾊﾞｰｼﾞｮﾝ情報|", 0), 0u);
}

TEST_F(Commands, CancelledFileChoiceChangesNothing)
{
    dlg.State().packagePath = "/old.bin";
    // Brings the controls in line with the state set by hand, since a command can take control
    // contents back into the state.
    dlg.PutControls();
    frontEnd.chooseAnswer.clear();
    dlg.OnCommand(SelectButton);
    EXPECT_EQ(frontEnd.chooseTitle, "ｱｯﾌﾟﾃﾞｰﾄﾌｧｲﾙを選択して下さい");
    EXPECT_EQ(frontEnd.chooseFilter, "Update file(*.bin)");
    EXPECT_EQ(frontEnd.choosePattern, "*.bin");
    EXPECT_EQ(dlg.State().packagePath, "/old.bin");
    EXPECT_EQ(dlg.State().package.targets[0].name, "MAIN");
    EXPECT_TRUE(dlg.Model().IsEnabled(UpdateButton));
}

TEST_F(Commands, ChosenFileThatDoesNotLoadLeavesUpdateDisabled)
{
    TempProgramFolder folder;
    // The temporary stream closes at the end of this statement, so the content is in the file
    // before the dialog opens it.
    std::ofstream(folder.File("bad.bin")) << "not a package\n";
    frontEnd.chooseAnswer = folder.File("bad.bin");
    dlg.OnCommand(SelectButton);
    // The chosen path is kept although loading failed. The empty key text marks the package as not
    // loaded, which closes Update and Check Version, while Select stays open for another choice.
    EXPECT_EQ(dlg.State().packagePath, folder.File("bad.bin"));
    EXPECT_TRUE(dlg.State().packageKeyText.empty());
    EXPECT_FALSE(dlg.Model().IsEnabled(UpdateButton));
    EXPECT_FALSE(dlg.Model().IsEnabled(CheckVersionButton));
    EXPECT_TRUE(dlg.Model().IsEnabled(SelectButton));
    EXPECT_FALSE(frontEnd.Only("stop:").empty());
}

TEST_F(Commands, ChosenPackageLoadsAndListsItsTargets)
{
    TempProgramFolder folder;
    PackageRecipe recipe;
    PackageImage a;
    PackageImage b;
    b.targetId = 4;
    b.name = "SUB";
    b.versionLabel = "V4";
    recipe.images = {a, b};
    WritePackageFile(folder.File("two.bin"), recipe);
    frontEnd.chooseAnswer = folder.File("two.bin");
    dlg.OnCommand(SelectButton);
    // Stops here if loading failed and prints the first stop message, which gives the reason; the
    // checks below need a loaded package.
    ASSERT_EQ(dlg.State().packageKeyText, "4B504C5A") << (frontEnd.Only("stop:").empty() ? "" : frontEnd.Only("stop:")[0]);
    EXPECT_EQ(dlg.Model().Control(FirstTargetBox + 1).text, "04:SUB");
    EXPECT_TRUE(dlg.State().targetSelected[1]);
    EXPECT_TRUE(dlg.Model().IsEnabled(UpdateButton));
    dlg.OnCommand(CheckVersionButton);
    // One heading, then one line per target in package order. Names and versions are padded to
    // fixed widths, so the trailing blanks are part of the expected text.
    EXPECT_EQ(frontEnd.versionText, "ID:TargetName   Version\r\n"
                                    "01:MAIN         01.23               \r\n"
                                    "04:SUB          V4                  \r\n");
}

class Ending : public ::testing::Test {
protected:
    void SetUp() override
    {
        PackageData& package = dlg.State().package;
        for (int r = 0; r < 2; ++r) {
            package.targets[r].imagePath = folder.File("firmdata0" + std::to_string(r) + ".bin");
            std::ofstream(package.targets[r].imagePath) << "image";
        }
        package.parameterFilePath = folder.File("parameter.bin");
        std::ofstream(package.parameterFilePath) << "param";
        // Puts an engine in place without a run, so that the tests can see the ending release it.
        dlg.serialEngine = std::make_unique<CTargetProtocol>(LinkSerial, clock);
        // Opens the Status window, which both ways of ending have to close.
        dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    }
    // Quit must leave none of the three files and Close must keep all three. Each test needs its
    // own helper, because the negation of one would pass with only some files deleted.
    bool AnyWorkFileLeft() const
    {
        const PackageData& package = dlg.State().package;
        return std::filesystem::exists(package.targets[0].imagePath) ||
               std::filesystem::exists(package.targets[1].imagePath) ||
               std::filesystem::exists(package.parameterFilePath);
    }
    bool AllWorkFilesLeft() const
    {
        const PackageData& package = dlg.State().package;
        return std::filesystem::exists(package.targets[0].imagePath) &&
               std::filesystem::exists(package.targets[1].imagePath) &&
               std::filesystem::exists(package.parameterFilePath);
    }
    TempProgramFolder folder;
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg{frontEnd, clock, {}};
};

TEST_F(Ending, QuitDeletesTheWorkFilesAndTakesOneAndAHalfSeconds)
{
    dlg.OnCommand(QuitButton);
    EXPECT_FALSE(AnyWorkFileLeft());
    EXPECT_TRUE(std::filesystem::exists(folder.Path()));
    // 1.5 seconds in microseconds, measured on the virtual clock.
    EXPECT_GE(clock.NowMicros(), 1500000u);
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(frontEnd.endResult, DialogResultCancel);
    EXPECT_EQ(dlg.serialEngine, nullptr);
    EXPECT_FALSE(dlg.StatusWindowOpen());
    EXPECT_EQ(frontEnd.events.back(), "close");
    // Quit goes through the station table hook; the Close command below runs no hook.
    EXPECT_EQ(dlg.hooks, std::vector<std::string>{"CloseStationTable"});
}

TEST_F(Ending, CloseCommandKeepsTheWorkFiles)
{
    dlg.OnCommand(Cancel);
    EXPECT_TRUE(AllWorkFilesLeft());
    EXPECT_GE(clock.NowMicros(), 1500000u);
    EXPECT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.serialEngine, nullptr);
    EXPECT_FALSE(dlg.StatusWindowOpen());
    EXPECT_TRUE(dlg.hooks.empty());
}

}  // namespace
