// The main dialog: its shown layout, the link radios, the keys that must not
// close it, the close box, and the commands that end in a box or a dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <QClipboard>
#include <zlib.h>

#include <QAction>
#include <QGroupBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "fixed_font.h"
#include "ip_address_edit.h"
#include "update/kept_parameter_block.h"
#include "version_dlg.h"
#include "window_fixture.h"

using namespace ControlId;

namespace {

// Drives the main window by clicks, keys and pasted text, and checks the controls, the dialog's
// state, the boxes shown, the work files and the run history. Start brings the window up with a
// package, so whatever the dialog must find at that moment, such as a kept parameter block, is put
// in place first. A modal box or dialog holds up the click that opened it; a ModalWatcher
// therefore has to exist before the click, to record and answer what appears. The checks after the
// click run once the command has returned.
bool Visible(QWidget* widget) { return widget->isVisibleTo(widget->window()); }

// The same eleven controls are tested twice, hidden at the start and visible once the disclosure
// is open, so a control left out of either state is noticed.
TEST_F(WindowTest, StartsInTheShippedLayoutWithTheControllersTexts)
{
    Start(ThreeTargets());
    EXPECT_EQ(Window().windowTitle().toStdString(), "VARLO KPLZ_MDX770RQ_R0039");
    EXPECT_TRUE(HasFixedPitch(Window().font()));
    EXPECT_FALSE(Window().windowIcon().isNull());
    EXPECT_EQ(Window().AboutAction()->text().toStdString(), "Kestrune のﾊﾞｰｼﾞｮﾝ情報(&A)...");

    for (int id : {RadioRs232c, RadioEthernet, PortList, IpAddress, CheckCommButton, UpdateButton, QuitButton})
        EXPECT_TRUE(Visible(Window().ControlWidget(id))) << id;
    for (int id : {RadioIeee1394, BaudList, PortEdit, PackagePathEdit, SelectButton, FirstTargetBox, RadioAll,
                   RadioVerify, BackupBox, SkipBox, CheckVersionButton})
        EXPECT_FALSE(Visible(Window().ControlWidget(id))) << id;
    EXPECT_EQ(Control<QRadioButton>(RadioEthernet)->text().toStdString(), "ETHERNET");
    EXPECT_EQ(Control<QPushButton>(CheckCommButton)->text().toStdString(), "Check communication");

    auto* ports = Control<QComboBox>(PortList);
    ASSERT_EQ(ports->count(), 8);
    EXPECT_EQ(ports->itemText(0).toStdString(), "COM1");
    EXPECT_EQ(ports->itemText(7).toStdString(), "COM8");
    EXPECT_EQ(ports->currentIndex(), 0);
    const std::array<uint8_t, 4> address{192, 168, 0, 1};
    EXPECT_EQ(Control<CIpAddressEdit>(IpAddress)->Address(), address);

    // The disclosure shows what the layout hides, with the package's values.
    Window().AdvancedButton()->click();
    for (int id : {RadioIeee1394, BaudList, PortEdit, PackagePathEdit, SelectButton, FirstTargetBox, RadioAll,
                   RadioVerify, BackupBox, SkipBox, CheckVersionButton})
        EXPECT_TRUE(Visible(Window().ControlWidget(id))) << id;
    EXPECT_EQ(Control<QComboBox>(BaudList)->currentText().toStdString(), "115200bps");
    EXPECT_EQ(Control<QLineEdit>(PortEdit)->text().toStdString(), "5000");
    EXPECT_TRUE(Control<QLineEdit>(PackagePathEdit)->isReadOnly());
    EXPECT_EQ(Control<QLineEdit>(ModelNameEdit)->text().toStdString(), "MDX770RQ");
    // The target boxes have consecutive IDs, so FirstTargetBox + n is row n, counted from 0. A row
    // that the chosen link cannot write shows dashes in place of ID and name.
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox + 1)->text().toStdString(), "02:SUB");
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox + 2)->text().toStdString(), "--:-----");  // not over RS-232C
    EXPECT_TRUE(Control<QCheckBox>(FirstTargetBox)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(RadioSum)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(SkipBox)->isChecked());
    EXPECT_EQ(Control<QCheckBox>(BackupBox)->text().toStdString(), "Backup the setting of the product. ");
}

TEST_F(WindowTest, LinkRadiosSwitchBetweenPortAndAddress)
{
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    // The click alone has to reach the state; TakeControls is not called here.
    EXPECT_EQ(dialog->State().linkType, LinkEthernet);
    EXPECT_FALSE(Enabled(PortList));
    EXPECT_FALSE(Enabled(BaudList));
    EXPECT_TRUE(Enabled(IpAddress));
    EXPECT_TRUE(Enabled(PortEdit));
    // The rows follow the link: the network module is writable now, MAIN is not.
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox)->text().toStdString(), "--:-----");
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox + 2)->text().toStdString(), "12:NET(i)");

    // Going back shows that the switch undoes itself: what Ethernet disabled is enabled again, and
    // its own fields go grey.
    Control<QRadioButton>(RadioRs232c)->click();
    EXPECT_EQ(dialog->State().linkType, LinkRS232C);
    EXPECT_TRUE(Enabled(PortList));
    EXPECT_TRUE(Enabled(BaudList));
    EXPECT_FALSE(Enabled(IpAddress));
    EXPECT_FALSE(Enabled(PortEdit));
}

TEST_F(WindowTest, LinksThePackageAllowsDecideTheTickedRadio)
{
    struct Case {
        // One bit per link: 1 is RS-232C, 2 is Ethernet, 4 is IEEE 1394. With 0 the package allows
        // none, and no radio may be ticked.
        uint32_t linkFlags;
        int ticked;  // radio ID, 0 for none
        bool rs232cEnabled, ethernetEnabled, portEnabled, addressEnabled;
    };
    const Case cases[] = {
        {1, RadioRs232c, true, false, true, false},
        {2, RadioEthernet, false, true, false, true},
        {4, RadioIeee1394, false, false, false, false},
        {0, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("linkFlags " + std::to_string(c.linkFlags));
        RecordingQtFrontEnd freshFrontEnd;
        // The package has to be on disk before OnInitDialog, which takes the link flags from it.
        // Front end and dialog are new in every pass, so a radio ticked for one case cannot pass
        // for the result of the next.
        WritePackageFile(folder.File("KPLZ_MDX770RQ_R0039.bin"), ThreeTargets(c.linkFlags));
        CUpdaterDlg run(freshFrontEnd, virtualClock, {});
        run.OnInitDialog();
        ASSERT_FALSE(run.Ended());
        CMainWindow& window = freshFrontEnd.MainWindow();
        // With ticked at 0 no ID matches, so all three radios have to be off.
        for (int id : {RadioRs232c, RadioEthernet, RadioIeee1394})
            EXPECT_EQ(qobject_cast<QRadioButton*>(window.ControlWidget(id))->isChecked(), id == c.ticked) << id;
        EXPECT_EQ(window.ControlWidget(RadioRs232c)->isEnabled(), c.rs232cEnabled);
        EXPECT_EQ(window.ControlWidget(RadioEthernet)->isEnabled(), c.ethernetEnabled);
        EXPECT_EQ(window.ControlWidget(PortList)->isEnabled(), c.portEnabled);
        EXPECT_EQ(window.ControlWidget(IpAddress)->isEnabled(), c.addressEnabled);
        // Clears away this run's work files, so the next case starts from its own package only.
        run.DeleteWorkFiles();
    }
}

// What the operator types (or pastes) into the first field, over every part
// selected or cleared, and the address the window takes.
struct TypedAddress {
    std::string typed;
    bool pasted;
    std::optional<std::array<uint8_t, 4>> taken;  // none: refused
    std::vector<int> markedFields;                // the first gets the focus when refused
    std::string over;                             // the address shown before; "": the fields cleared
};

void PrintTo(const TypedAddress& c, std::ostream* out)
{
    *out << '"' << c.typed << '"' << (c.pasted ? " pasted" : "") << (c.over.empty() ? "" : " over " + c.over);
}

class WindowAddressTest : public WindowTest, public ::testing::WithParamInterface<TypedAddress> {};

TEST_P(WindowAddressTest, TheFieldTakesTheAddressAsTyped)
{
    const TypedAddress& c = GetParam();
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    // QApplication::focusWidget() is null unless a window of the application is active, and the
    // keys below are sent to that widget.
    ASSERT_TRUE(MakeActive(Window()));
    auto* address = Control<CIpAddressEdit>(IpAddress);
    // An empty string splits into one part, not four, so over[i] is read only when the case names
    // an address.
    const QStringList over = QString::fromStdString(c.over).split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) address->Field(i)->setText(c.over.empty() ? QString() : over[i]);
    address->Field(0)->setFocus();
    // With the old part selected, the first key or the paste replaces it instead of being added to
    // it.
    address->Field(0)->selectAll();
    if (c.pasted) {
        QApplication::clipboard()->setText(QString::fromStdString(c.typed));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    } else {
        // The focus is asked for again at each key, because the control moves it to the next field
        // by itself. Keys sent to a field chosen beforehand would all land in the first one.
        for (char key : c.typed) QTest::keyClick(QApplication::focusWidget(), key);
    }
    for (int i = 0; i < 4; ++i) {
        const bool marked = std::find(c.markedFields.begin(), c.markedFields.end(), i) != c.markedFields.end();
        EXPECT_EQ(address->FieldMarked(i), marked) << "field " << i;
    }

    // Kept from before the click, so a refusal can be shown to leave the dialog's address as it
    // was.
    const std::array<uint8_t, 4> before = dialog->State().ipOctets;
    ModalWatcher watcher;
    Control<QPushButton>(CheckCommButton)->click();
    if (c.taken) {
        // The check goes out (to a loopback address with nothing on it) with the address as typed.
        EXPECT_EQ(dialog->State().ipOctets, *c.taken);
        // A taken address is done here: which boxes the check then shows is not this test's
        // matter.
        return;
    }
    // Refused before anything starts; the address shown stays as typed.
    EXPECT_EQ(dialog->State().ipOctets, before);
    EXPECT_TRUE(frontEnd.statuses.empty());
    ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_NE(watcher.boxes[0].text.find("each part is 0 to 255"), std::string::npos) << watcher.boxes[0];
    ASSERT_FALSE(c.markedFields.empty());
    // The focus goes to the first field that needs mending, even when several are marked.
    EXPECT_EQ(Window().focusWidget(), address->Field(c.markedFields[0]));
}

using Octets = std::array<uint8_t, 4>;
// A field moves on after three digits, so 1271500012 falls into 127, 150, 001 and 2, read as
// 127.150.1.2. In 127..44.6 the first dot is the move already made and the second leaves field 1
// empty, so the 99 shown there before must be gone. A paste is split at its dots with outer spaces
// dropped; one with three parts empties the fourth field rather than keeping the old 6.
INSTANTIATE_TEST_SUITE_P(
    TypedAndPasted, WindowAddressTest,
    ::testing::Values(
        // A dot after three digits is the move the field made already.
        TypedAddress{"127.0.150.99", false, Octets{127, 0, 150, 99}, {}},
        TypedAddress{"127.150.0.20", false, Octets{127, 150, 0, 20}, {}},
        TypedAddress{"1271500012", false, Octets{127, 150, 1, 2}, {}},
        TypedAddress{"127 0 150 3", false, Octets{127, 0, 150, 3}, {}},
        TypedAddress{"300...", false, std::nullopt, {0, 1, 2, 3}},
        TypedAddress{"127.256.0.1", false, std::nullopt, {1}},
        // A part left empty is refused, never read as 0.
        TypedAddress{"127.0.150.", false, std::nullopt, {3}},
        // Typed over an address, no old part stays behind.
        TypedAddress{"127..44.6", false, std::nullopt, {1}, "127.99.44.5"},
        TypedAddress{"127.0.44", false, std::nullopt, {3}, "127.0.44.6"},
        TypedAddress{"127.0.150.96", false, Octets{127, 0, 150, 96}, {}, "127.99.44.5"},
        // A whole address pasted into the first field fills all four.
        TypedAddress{"127.0.150.98", true, Octets{127, 0, 150, 98}, {}},
        TypedAddress{" 127.0.150.97 ", true, Octets{127, 0, 150, 97}, {}},
        TypedAddress{"127.0.44", true, std::nullopt, {3}, "127.0.44.6"},
        TypedAddress{"999.0.0.1", true, std::nullopt, {0}}));

// Every command that reaches the product refuses an address with a part left empty.
TEST_F(WindowTest, AnEmptyPartStopsEveryCommandThatReachesTheProduct)
{
    // Mark and block are written before Start, so that the dialog finds a kept block and Restore
    // can be pressed like the other commands.
    std::filesystem::create_directories(folder.File("Work"));
    KeptBlockMark mark;
    mark.startAddress = 0x1000;
    mark.endAddress = 0x1003;
    // The range includes its end, 0x1000 to 0x1003, which is the 4 bytes written to parameter.bin
    // below.
    mark.size = 4;
    mark.link = "ethernet";
    mark.source = "127.0.152.7:5000";
    mark.modelCode = "0009";
    mark.time = "2024-05-06 07:08:09";
    ASSERT_EQ(WriteKeptBlockMark(folder.File("Work/parameter.pending"), mark), 1);
    std::ofstream(folder.File("Work/parameter.bin"), std::ios::binary) << "abcd";
    Start(ThreeTargets());
    Window().SetAdvancedOpen(true);
    Control<QRadioButton>(RadioEthernet)->click();
    auto* address = Control<CIpAddressEdit>(IpAddress);
    address->SetAddress({127, 0, 152, 7});
    // Only the third part is emptied; the other three stay valid, so the refusal can come from
    // nothing else.
    address->Field(2)->selectAll();
    QTest::keyClick(address->Field(2), Qt::Key_Delete);
    EXPECT_TRUE(address->FieldMarked(2));

    const std::pair<const char*, QAbstractButton*> commands[] = {
        {"Check", Control<QPushButton>(CheckCommButton)},
        {"Update", Control<QPushButton>(UpdateButton)},
        {"Restore", Window().RestoreButton()},
        {"Product Versions", Window().ProductVersionsButton()},
    };
    for (const auto& [name, button] : commands) {
        SCOPED_TRACE(name);
        // A click on a disabled button does nothing in Qt, and the missing box would then point at
        // the wrong cause.
        ASSERT_TRUE(button->isEnabled());
        // One watcher per command, so that the count of one box is this command's alone.
        ModalWatcher watcher;
        button->click();
        ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
        // The empty part is shown as nothing between its dots and never as 0. Parts are counted
        // from 1 in the text, so field 2 is part 3.
        EXPECT_EQ(watcher.boxes[0].text, "The IP address 127.0..7 is refused: its part 3 is empty, and each part is 0 "
                                         "to 255.");
        EXPECT_TRUE(frontEnd.statuses.empty());
        // Restore was among the commands; a refused one must leave the kept block for a later try.
        EXPECT_TRUE(std::filesystem::exists(folder.File("Work/parameter.pending")));
    }
}

TEST_F(WindowTest, AFieldOver255StaysAsTypedUntilMended)
{
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    auto* address = Control<CIpAddressEdit>(IpAddress);
    address->Field(2)->setText(QString());
    QTest::keyClicks(address->Field(2), "300");
    ASSERT_TRUE(address->FieldMarked(2));
    // A command that takes the controls and draws them again does not put the old value back.
    Control<QRadioButton>(RadioEthernet)->click();
    // Taking and putting the controls is the round trip that could write the last valid octet over
    // the typed 300.
    dialog->TakeControls();
    dialog->PutControls();
    EXPECT_EQ(address->Field(2)->text().toStdString(), "300");
    EXPECT_FALSE(address->Address().has_value());

    // Selected first, so that 30 replaces the 300; typed behind it, the digits would not mend the
    // field.
    address->Field(2)->selectAll();
    QTest::keyClicks(address->Field(2), "30");
    EXPECT_FALSE(address->FieldMarked(2));
    dialog->TakeControls();
    // Only the third octet changed; the others are still those of the starting address
    // 192.168.0.1.
    EXPECT_EQ(dialog->State().ipOctets, (Octets{192, 168, 30, 1}));
}

TEST_F(WindowTest, EnterAndEscapeLeaveTheWindowOpen)
{
    Start(ThreeTargets());
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    // They are tried on the window, a list and a check box, since a key that a control does not
    // use goes on to its parent.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&Window(), key);
        QTest::keyClick(Window().ControlWidget(PortList), key);
        QTest::keyClick(Window().ControlWidget(FirstTargetBox), key);
    }
    // Only Escape is sent to the button, because Enter presses a button that has the focus and
    // would start an update.
    QTest::keyClick(Window().ControlWidget(UpdateButton), Qt::Key_Escape);
    // Lets queued events run first, so that a close that was merely posted would show in the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->Ended());
    EXPECT_TRUE(Window().isVisible());
}

TEST_F(WindowTest, EnterPressesTheFocusedButton)
{
    Start(ThreeTargets());
    ASSERT_TRUE(MakeActive(Window()));
    Window().AdvancedButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(Window().AdvancedButton()->isChecked());

    ModalWatcher watcher;
    bool versionsShown = false;
    // Called for a modal that is not a message box. It has to close the dialog, or the key click
    // below would not return.
    watcher.onOtherModal = [&](QWidget* modal) {
        versionsShown = qobject_cast<CVersionDlg*>(modal) != nullptr;
        static_cast<QDialog*>(modal)->reject();
    };
    // The button can take the focus only because the first half of the test opened the panel it
    // sits on.
    Window().ControlWidget(CheckVersionButton)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_TRUE(versionsShown);
    EXPECT_FALSE(dialog->Ended());
}

TEST_F(WindowTest, TheCloseBoxEndsTheDialogAndKeepsTheWorkFiles)
{
    Start(ThreeTargets());
    // A copy of the path, taken while the dialog is open, to look for the file after it has ended.
    const std::string image = dialog->State().package.targets[0].imagePath;
    ASSERT_TRUE(std::filesystem::exists(image));

    EXPECT_TRUE(Window().close());
    EXPECT_TRUE(dialog->Ended());
    EXPECT_FALSE(Window().isVisible());
    // This is what sets the close box apart from Quit, which deletes the same file in the next
    // test.
    EXPECT_TRUE(std::filesystem::exists(image));
}

TEST_F(WindowTest, QuitEndsTheDialogAndDeletesTheWorkFiles)
{
    Start(ThreeTargets());
    const std::string image = dialog->State().package.targets[0].imagePath;
    ASSERT_TRUE(std::filesystem::exists(image));

    // Quit ends the dialog as the close box does, but the unpacked image has to be gone
    // afterwards.
    Control<QPushButton>(QuitButton)->click();
    EXPECT_TRUE(dialog->Ended());
    EXPECT_FALSE(Window().isVisible());
    EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(WindowTest, UpdateWithEveryRowUntickedShowsTheStopBox)
{
    Start(ThreeTargets(3, {"MW:ON"}), /*throughSelect=*/true);
    Window().SetAdvancedOpen(true);
    // Single rows can be unticked only under this radio, so the rest of the test depends on its
    // being enabled.
    ASSERT_TRUE(Enabled(RadioSelect));
    Control<QRadioButton>(RadioSelect)->click();
    // Clicks only the ticked boxes, because a click toggles and would tick an empty row. The
    // enabled check matters, since a click on a disabled box leaves it ticked without a sign.
    for (int id = FirstTargetBox; id <= LastTargetBox; ++id) {
        auto* box = Control<QCheckBox>(id);
        if (box->isChecked()) {
            ASSERT_TRUE(box->isEnabled()) << id;
            box->click();
        }
    }

    ModalWatcher watcher;
    // Starts as true, so the test also fails when the hook below is not called at all.
    bool closedDuringBox = true;
    watcher.beforeOk = [&](QMessageBox*) { closedDuringBox = Window().close(); };
    Control<QPushButton>(UpdateButton)->click();

    ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_EQ(watcher.boxes[0].caption, "VARLO KPLZ_MDX770RQ_R0039");
    EXPECT_EQ(watcher.boxes[0].text, "Update target is not selected!");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    // The beep comes before the box. Together with the empty status list this shows that the
    // update stopped before its first step.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"beep:442:100", "box"}));
    EXPECT_TRUE(frontEnd.statuses.empty());
    // The close box while the command runs does not end the dialog under it.
    EXPECT_FALSE(closedDuringBox);
    EXPECT_FALSE(dialog->Ended());
    EXPECT_TRUE(Window().isVisible());
}

TEST_F(WindowTest, CheckVersionShowsTheListInTheVersionDialog)
{
    Start(ThreeTargets());
    Window().SetAdvancedOpen(true);
    ModalWatcher watcher;
    // The hook copies what it sees into these, because the version dialog is closed by the time
    // the checks run.
    std::string title, shown, closeText;
    bool readOnly = false, fixedPitch = false;
    watcher.onOtherModal = [&](QWidget* modal) {
        auto* versions = qobject_cast<CVersionDlg*>(modal);
        // Inside the hook an ASSERT leaves only the lambda; the test function itself goes on.
        ASSERT_NE(versions, nullptr);
        title = versions->windowTitle().toStdString();
        shown = versions->ListEdit()->toPlainText().toStdString();
        readOnly = versions->ListEdit()->isReadOnly();
        fixedPitch = HasFixedPitch(versions->ListEdit()->font());
        closeText = versions->CloseButton()->text().toStdString();
        versions->CloseButton()->click();
    };
    Control<QPushButton>(CheckVersionButton)->click();

    EXPECT_EQ(title, "Check Version");
    // The list comes from the package, so NET(i) is in it although its target row shows dashes
    // while RS-232C is chosen.
    EXPECT_EQ(shown, "ID:TargetName   Version\n"
                     "01:MAIN         01.23               \n"
                     "02:SUB          02.05               \n"
                     "12:NET(i)       V2.5.0              \n");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(fixedPitch);
    EXPECT_EQ(closeText, "CLOSE");
    EXPECT_FALSE(dialog->Ended());
}

TEST_F(WindowTest, SelectOpensTheFileDialogAndLoadsTheChosenPackage)
{
    Start(ThreeTargets());
    PackageRecipe other = ThreeTargets();
    // One target in place of three, so that rows filled by the first package have to be emptied
    // when this one is loaded.
    other.images.resize(1);
    other.images[0].name = "OTHER";
    WritePackageFile(folder.File("other.bin"), other);
    Window().SetAdvancedOpen(true);

    ModalWatcher watcher;
    std::string title, directory;
    QStringList filters;
    // Starts with a mode other than the one expected, so a hook that did not run cannot pass the
    // check.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    watcher.onOtherModal = [&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        title = files->windowTitle().toStdString();
        directory = files->directory().absolutePath().toStdString();
        filters = files->nameFilters();
        mode = files->fileMode();
        // The name typed into the file name box, as the operator does. Once the
        // dialog is active that box has the focus, and then selectFile() leaves
        // the choice to the file model, which may not have listed the folder yet.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        QApplication::setActiveWindow(files);
        name->setFocus();
        name->setText(QStringLiteral("other.bin"));
        // QFileDialog makes accept protected, while QDialog's is public. The call through the base
        // is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(files)->accept();  // the dialog's own check that the file exists
    };
    Control<QPushButton>(SelectButton)->click();

    EXPECT_EQ(title, "ｱｯﾌﾟﾃﾞｰﾄﾌｧｲﾙを選択して下さい");
    EXPECT_EQ(directory, std::filesystem::current_path().string());
    EXPECT_EQ(filters, QStringList{QStringLiteral("Update file(*.bin)")});
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(Control<QLineEdit>(PackagePathEdit)->text().toStdString(), folder.File("other.bin"));
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox)->text().toStdString(), "01:OTHER");
    // The second row is blank, not dashed: dashes stand for a target the link cannot write, blank
    // for no target at all.
    EXPECT_EQ(Control<QCheckBox>(FirstTargetBox + 1)->text().toStdString(), "");
    EXPECT_TRUE(Enabled(SelectButton));
}

TEST_F(WindowTest, HelpAboutShowsTheAboutBox)
{
    Start(ThreeTargets());
    // Has to stand before the trigger, which does not return until the box has been answered.
    ModalWatcher watcher;
    Window().AboutAction()->trigger();
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].caption, "Kestrune のﾊﾞｰｼﾞｮﾝ情報");
    EXPECT_NE(watcher.boxes[0].text.find("Kestrune"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(WindowTest, AKeptParameterBlockIsShownWithItsWaysOutUntilMovedAside)
{
    // The kept block is a pair of files, the bytes in parameter.bin and the mark that describes
    // them. Both are there before Start, as if an earlier run had left them.
    std::filesystem::create_directories(folder.File("Work"));
    KeptBlockMark mark;
    mark.startAddress = 0x1000;
    mark.endAddress = 0x17FF;
    mark.size = 4;
    mark.link = "ethernet";
    mark.source = "192.168.0.7:5000";
    mark.modelCode = "0009";
    mark.time = "2024-05-06 07:08:09";
    ASSERT_EQ(WriteKeptBlockMark(folder.File("Work/parameter.pending"), mark), 1);
    std::ofstream(folder.File("Work/parameter.bin"), std::ios::binary) << "abcd";

    Start(ThreeTargets());
    Window().SetAdvancedOpen(true);
    ASSERT_TRUE(Window().KeptBlockGroup()->isVisible());
    // The label has to tell the operator which file is meant, when it was read and from where;
    // each of the three is looked for by itself, so the wording around them may change.
    const std::string shown = Window().KeptBlockLabel()->text().toStdString();
    EXPECT_NE(shown.find(folder.File("Work/parameter.bin")), std::string::npos) << shown;
    EXPECT_NE(shown.find("2024-05-06 07:08:09"), std::string::npos) << shown;
    EXPECT_NE(shown.find("192.168.0.7:5000"), std::string::npos) << shown;
    EXPECT_TRUE(Window().RestoreButton()->isEnabled());

    ModalWatcher watcher;
    // Moving aside takes the mark out of the work folder, which hides the group at once, without a
    // restart.
    Window().MoveAsideButton()->click();
    EXPECT_FALSE(Window().KeptBlockGroup()->isVisible());
    EXPECT_FALSE(std::filesystem::exists(folder.File("Work/parameter.pending")));
    ASSERT_TRUE(std::filesystem::exists(folder.File("Kept")));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_NE(watcher.boxes[0].text.find("moved to"), std::string::npos) << watcher.boxes[0];
}

}  // namespace

namespace {

// Every record the window's history was handed, as it was.
struct WindowHistory : IRunHistory {
    // Stores a copy, so a record can be looked at after the command that wrote it has ended.
    void Write(const RunRecord& record) override { writes.push_back(record); }
    std::vector<RunRecord> writes;
};

// A kept block refuses Update with one box that says where Restore is; the
// history says the run was refused, and a command after it is not.
TEST_F(WindowTest, AKeptBlockRefusesUpdateWithOneBoxAndTheHistorySaysSo)
{
    std::filesystem::create_directories(folder.File("Work"));
    KeptBlockMark mark;
    mark.startAddress = 0x1000;
    mark.endAddress = 0x1003;
    mark.size = 4;
    mark.link = "ethernet";
    mark.source = "127.0.154.7:5000";
    mark.modelCode = "0009";
    mark.time = "2024-05-06 07:08:09";
    ASSERT_EQ(WriteKeptBlockMark(folder.File("Work/parameter.pending"), mark), 1);
    std::ofstream(folder.File("Work/parameter.bin"), std::ios::binary) << "abcd";
    WindowHistory records;
    // Given to the fixture before Start brings up the dialog, so that the first command is already
    // recorded.
    history = &records;
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    Control<CIpAddressEdit>(IpAddress)->SetAddress({127, 0, 154, 7});

    {
        // The inner scope ends this watcher before the check below gets its own, so the boxes of
        // the two commands are counted apart.
        ModalWatcher watcher;
        Control<QPushButton>(UpdateButton)->click();
        ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
        // rfind with position 0 can match only at the beginning, so a result of 0 means that the
        // text starts with these words.
        EXPECT_EQ(watcher.boxes[0].text.rfind("Update refused: a parameter block", 0), 0u) << watcher.boxes[0];
        EXPECT_NE(watcher.boxes[0].text.find("Restore, in the \"Kept parameter block\" box"), std::string::npos)
            << watcher.boxes[0];
        // Restore can be reached without opening the advanced panel, so the text must not send the
        // operator there.
        EXPECT_EQ(watcher.boxes[0].text.find("advanced panel"), std::string::npos) << watcher.boxes[0];
    }
    ASSERT_FALSE(records.writes.empty());
    EXPECT_EQ(records.writes.back().command, "update");
    EXPECT_EQ(records.writes.back().outcome, "refused");

    // Nothing listens there: the check ends NG, and that is what its record says.
    ModalWatcher watcher;
    Control<QPushButton>(CheckCommButton)->click();
    ASSERT_FALSE(watcher.boxes.empty());
    // back() is the newest record, so it has to be the check's own; the refusal of the update
    // before it must not carry over into its outcome.
    EXPECT_EQ(records.writes.back().command, "check");
    EXPECT_EQ(records.writes.back().outcome, "ng");
}

// A run's time ends when its result is known, not when its box is closed.
TEST_F(WindowTest, TheHistoryTimesACheckToItsResultNotToTheBoxClosing)
{
    WindowHistory records;
    history = &records;
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    Control<CIpAddressEdit>(IpAddress)->SetAddress({127, 0, 154, 8});
    ModalWatcher watcher;
    // 0 means that no box has been seen yet, so a second box would not move the time taken at the
    // first.
    uint64_t resultShownAt = 0;
    watcher.beforeOk = [&](QMessageBox*) {
        if (resultShownAt == 0) resultShownAt = virtualClock.NowMicros();
        // Advanced inside the hook, before the box is answered. If the run were timed to the
        // closing of its box, these 10 s would be part of its length.
        virtualClock.AdvanceMicros(10'000'000);  // the operator reads the box for 10 s
    };
    // Without this the virtual clock would stand still through the check, and a length of 0 would
    // prove nothing.
    frontEnd.onStatusShown = [&] { virtualClock.AdvanceMicros(2'000'000); };  // the check's steps take time
    // The start of the run, set after the window is up and right before the click. It is the
    // 1'000'000 taken off below.
    virtualClock.SetMicros(1'000'000);
    Control<QPushButton>(CheckCommButton)->click();
    ASSERT_FALSE(watcher.boxes.empty());
    ASSERT_FALSE(records.writes.empty());
    EXPECT_EQ(records.writes.back().outcome, "ng");
    ASSERT_GT(resultShownAt, 1'000'000u);
    // A box shown at 5'000'000 would have to give (5'000'000 - 1'000'000) / 1e6 = 4 seconds; timed
    // to the closing it would be 14.
    EXPECT_DOUBLE_EQ(records.writes.back().seconds, double(resultShownAt - 1'000'000) / 1e6);
}

// Restore asks whether the unit on the chosen link is the one the block was
// read from when link or address differ; only Yes lets the block go there.
struct RestoreCase {
    std::array<uint8_t, 4> address;
    // Used only when the question is asked; in a case without it the value has no effect.
    bool answerYes;
    bool asked;
    bool refused;  // "not restored" before anything is sent
};

class WindowRestoreTest : public WindowTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(WindowRestoreTest, ABlockFromAnotherAddressGoesBackOnlyAfterYes)
{
    const RestoreCase& c = GetParam();
    std::filesystem::create_directories(folder.File("Work"));
    KeptBlockMark mark;
    mark.startAddress = 0x1000;
    mark.endAddress = 0x1003;
    mark.size = 4;
    // CRC-32 over the same four bytes that go into parameter.bin, so mark and block agree and the
    // test gets as far as the question.
    mark.checksum = uint32_t(crc32(0, reinterpret_cast<const Bytef*>("abcd"), 4));
    mark.link = "ethernet";
    mark.source = "127.0.152.7:5000";
    mark.modelCode = "0009";
    mark.time = "2024-05-06 07:08:09";
    ASSERT_EQ(WriteKeptBlockMark(folder.File("Work/parameter.pending"), mark), 1);
    std::ofstream(folder.File("Work/parameter.bin"), std::ios::binary) << "abcd";
    Start(ThreeTargets());
    Control<QRadioButton>(RadioEthernet)->click();
    Control<CIpAddressEdit>(IpAddress)->SetAddress(c.address);

    ModalWatcher watcher;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    watcher.beforeOk = [&](QMessageBox* box) {
        // Only the question has a Yes button. Other boxes, such as the one after a failed link,
        // are left to the watcher's usual answer.
        if (!box->button(QMessageBox::Yes)) return;
        // Read before the click below, which closes the box.
        defaultButton = box->standardButton(box->defaultButton());
        box->button(c.answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    };
    Window().RestoreButton()->click();

    ASSERT_FALSE(watcher.boxes.empty());
    // The question has to come first, before a box that tells of an attempt. If the first box is
    // of another kind, the block went ahead unasked.
    const bool asked = watcher.boxes[0].icon == QMessageBox::Question;
    EXPECT_EQ(asked, c.asked) << ::testing::PrintToString(watcher.boxes);
    if (asked) {
        EXPECT_NE(watcher.boxes[0].text.find("Is it the same unit?"), std::string::npos) << watcher.boxes[0];
        EXPECT_NE(watcher.boxes[0].text.find("127.0.152.7"), std::string::npos) << watcher.boxes[0];
        // With No as the default, an Enter pressed in haste does not send one unit's parameters to
        // another.
        EXPECT_EQ(defaultButton, QMessageBox::No);
    }
    bool refused = false;
    // Looks through all the boxes, since the refusal follows the question and is not the first
    // one.
    for (const SeenBox& box : watcher.boxes) refused |= box.text.find("is not restored: it was read over") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << ::testing::PrintToString(watcher.boxes);
    // No link was opened before the answer allowed it; after, the chosen address (where nothing listens).
    if (c.refused)
        EXPECT_EQ(dialog->LastLinkFailure(), "");
    else
        EXPECT_NE(dialog->LastLinkFailure().find(HostText(c.address)), std::string::npos) << dialog->LastLinkFailure();
    // A block that was not written back stays kept.
    EXPECT_TRUE(std::filesystem::exists(folder.File("Work/parameter.pending")));
}

// The block was read at 127.0.152.7. For .8 the question comes: No ends in the refusal, Yes goes
// on to open the link. For .7 link and address both match, so nothing is asked and the link is
// tried at once.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WindowRestoreTest,
    ::testing::Values(RestoreCase{{127, 0, 152, 8}, false, true, true}, RestoreCase{{127, 0, 152, 8}, true, true, false},
                      RestoreCase{{127, 0, 152, 7}, false, false, false}));

}  // namespace

namespace {

TEST_F(WindowTest, ProductVersionsSayWhyTheProductDidNotAnswer)
{
    // 7 is 1 + 2 + 4, all three links allowed; the end of the test needs the IEEE 1394 radio
    // enabled.
    Start(ThreeTargets(7));
    Window().SetAdvancedOpen(true);
    Control<QRadioButton>(RadioEthernet)->click();
    Control<CIpAddressEdit>(IpAddress)->SetAddress({127, 0, 153, 1});  // nothing listens there
    ModalWatcher watcher;
    std::string title, shown;
    // The versions dialog opens even though the product is silent, and has to be closed here for
    // the click below to return.
    watcher.onOtherModal = [&](QWidget* modal) {
        auto* versions = qobject_cast<CVersionDlg*>(modal);
        ASSERT_NE(versions, nullptr);
        title = versions->windowTitle().toStdString();
        shown = versions->ListEdit()->toPlainText().toStdString();
        versions->CloseButton()->click();
    };
    Window().ProductVersionsButton()->click();

    EXPECT_EQ(title, "Product Versions");
    EXPECT_NE(shown.find("did not tell its versions over Ethernet 127.0.153.1"), std::string::npos) << shown;
    // The package's own targets are still listed, so a silent product costs only its half of the
    // answer.
    EXPECT_NE(shown.find("01:MAIN"), std::string::npos) << shown;
    // Over a link that starts nothing there is no one to ask.
    ASSERT_TRUE(Enabled(RadioIeee1394));
    // Choosing the link is enough to disable the button; nothing has to be tried over it first.
    Control<QRadioButton>(RadioIeee1394)->click();
    EXPECT_FALSE(Window().ProductVersionsButton()->isEnabled());
}

}  // namespace
