// The window against the simulated product on a pseudo-terminal, with the
// real clock: what the operator sees of a communication check and an update.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "platform/stop_request.h"
#include "version_dlg.h"
#include "window_fixture.h"

using namespace ControlId;

namespace {

// Clicks through the real window while a simulated product runs as a child process, and checks the
// status texts, boxes and buttons the operator sees. SimChild starts the simulator and waits until
// it is ready; StartSim has it offer a pseudo-terminal under a link in the test's folder and names
// that link in KESTRUNE_COM1. Tests call StartSim before they start the window, and set up their
// ModalWatcher and callbacks before the click under test, because that click returns only when the
// command is over.
const std::string SimProgram = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
const std::string DemoPackage = KESTRUNE_BUILD_DIR "/demo/KPLZ_MDX770RQ_R0039.bin";

// kestrune-sim as a child process, up once it has printed "ready".
class SimChild {
public:
    // Stops the child also when a failed ASSERT leaves the test early.
    ~SimChild() { Stop(); }

    // Forks the simulator with its standard output on a pipe and reads that pipe until "ready"
    // appears. Returns false when the pipe cannot be made, when the output ends first, or after 10
    // seconds. A failed fork ends in false as well: nobody then holds the write end, so the first
    // read finds the end of the pipe.
    bool Start(const std::vector<std::string>& arguments)
    {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(SimProgram.c_str())};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the argument list by this null pointer.
            argv.push_back(nullptr);
            execv(SimProgram.c_str(), argv.data());
            // Reached only if execv failed. _exit leaves without running the exit handlers copied
            // from the test process, and the closed pipe makes the parent's Start return false.
            _exit(127);
        }
        // While the parent kept this end open, read would never report the end of output from a
        // child that died.
        close(out[1]);
        output_ = out[0];
        // Collects across reads, since "ready" and its line break may arrive in separate pieces.
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            // Waits in slices of 100 ms so that the deadline is looked at even when the child
            // prints nothing.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, size_t(n));
            if (seen.find("ready\n") != std::string::npos) return true;
        }
        return false;
    }

    void Stop()
    {
        // The guard also makes a second Stop harmless: kill with a pid of -1 would signal every
        // process this user may signal. waitpid blocks until the child has ended and leaves no
        // zombie behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (output_ >= 0) close(output_);
        output_ = -1;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
};

class WindowSimTest : public WindowTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running; TearDown still runs, and unsetting a
        // variable that was not set does no harm.
        if (access(SimProgram.c_str(), X_OK) != 0) GTEST_SKIP() << "kestrune-sim is not built: " << SimProgram;
    }
    // The environment belongs to the whole test process, so the link must not remain for the next
    // test.
    void TearDown() override { unsetenv("KESTRUNE_COM1"); }

    // The simulated product on a pseudo-terminal that COM1 opens.
    void StartSim(std::vector<std::string> arguments)
    {
        const std::string link = folder.File("com1");
        arguments.insert(arguments.begin(), {"--serial", "--link", link});
        ASSERT_TRUE(sim.Start(arguments));
        setenv("KESTRUNE_COM1", link.c_str(), 1);
    }

    // In the advanced panel: MAIN alone, written whatever the product has.
    void SelectMainAlone()
    {
        Window().SetAdvancedOpen(true);
        Control<QRadioButton>(RadioSelect)->click();
        for (int id = FirstTargetBox; id <= LastTargetBox; ++id) {
            auto* box = Control<QCheckBox>(id);
            if (box->isChecked() != (box->text() == "01:MAIN")) box->click();
        }
        if (Control<QCheckBox>(SkipBox)->isChecked()) Control<QCheckBox>(SkipBox)->click();
    }

    // As a member of the derived fixture it is destroyed, and the simulator stopped, before the
    // members of WindowTest go.
    SimChild sim;
};

TEST_F(WindowSimTest, CommunicationCheckShowsOneTextAndTheOkBox)
{
    StartSim({});
    StartWithPackageFile(DemoPackage, RealClock());
    ModalWatcher watcher;
    Control<QPushButton>(CheckCommButton)->click();

    std::vector<std::string> texts;
    for (const ShownStatus& s : frontEnd.statuses) texts.push_back(s.text);
    // Comparing the whole list also fails on a repeated or an additional status text.
    EXPECT_EQ(texts, std::vector<std::string>{"Checking communication..."});
    ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_EQ(watcher.boxes[0].caption, "VARLO KPLZ_MDX770RQ_R0039");
    EXPECT_EQ(watcher.boxes[0].text, "Communication check OK.");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(Enabled(UpdateButton));
}

TEST_F(WindowSimTest, UpdateShowsTheProgressTextsWithTheBar)
{
    // The demo package answers with twenty information slots.
    StartSim({"--targets", "01,02,03", "--slots", "20"});
    StartWithPackageFile(DemoPackage, RealClock(), /*throughSelect=*/true);
    // MAIN and SUB only, and even where the product already has their version.
    Window().SetAdvancedOpen(true);
    ASSERT_TRUE(Enabled(RadioSelect));
    Control<QRadioButton>(RadioSelect)->click();
    for (int id = FirstTargetBox; id <= LastTargetBox; ++id) {
        auto* box = Control<QCheckBox>(id);
        const bool wanted = box->text() == "01:MAIN" || box->text() == "02:SUB";
        // A click toggles, so only boxes in the wrong state are clicked. A disabled box would
        // ignore the click, hence the check before it.
        if (box->isChecked() != wanted) {
            ASSERT_TRUE(box->isEnabled()) << box->text().toStdString();
            box->click();
        }
    }
    auto* skip = Control<QCheckBox>(SkipBox);
    if (skip->isChecked()) skip->click();

    ModalWatcher watcher;
    bool controlsDisabledDuringRun = true;
    std::string notes;
    // Runs during the update, at each status shown. One enabled control at any of these moments
    // turns the flag false for good, while notes keeps the text seen last.
    frontEnd.onStatusShown = [&] {
        for (int id : {CheckCommButton, UpdateButton, QuitButton, RadioEthernet})
            controlsDisabledDuringRun &= !Enabled(id);
        if (CStatusDlg* status = frontEnd.StatusWindow()) notes = status->Notes()->text().toStdString();
    };
    Control<QPushButton>(UpdateButton)->click();

    ASSERT_EQ(watcher.boxes.size(), 1u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_EQ(watcher.boxes[0].text, "Update completed.");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_TRUE(controlsDisabledDuringRun);
    // The network module cannot be written over this link: said once, and kept in view for the whole run.
    EXPECT_EQ(notes, "12:NET: not written over RS-232C: Ethernet only");

    bool mainWithBar = false;
    std::vector<int> percents;
    for (const ShownStatus& s : frontEnd.statuses) {
        // "Updating..." comes once without the bar as the step begins, then with it per block.
        if (s.text == "01/02 [MAIN] Updating..." && s.barVisible) {
            mainWithBar = true;
            percents.push_back(s.barValue);
        }
        if (s.text.find("Erasing...") != std::string::npos) {
            EXPECT_FALSE(s.barVisible) << s.text;
        }
    }
    EXPECT_TRUE(mainWithBar);
    // front and back are undefined on an empty vector, so the test has to end here if no bar was
    // seen.
    ASSERT_FALSE(percents.empty());
    EXPECT_GT(percents.back(), percents.front());  // the bar moves
    for (int p : percents) EXPECT_TRUE(p >= 0 && p <= 100) << p;
    EXPECT_EQ(frontEnd.StatusWindow(), nullptr);  // closed before the result box
    EXPECT_TRUE(Enabled(UpdateButton));
}

TEST_F(WindowSimTest, StopDuringTheUpdateStopsAtTheNextSafePointAndKeepsTheBlock)
{
    StartSim({"--targets", "01,02,03", "--slots", "20"});
    StartWithPackageFile(DemoPackage, RealClock(), /*throughSelect=*/true);
    // MAIN alone, its settings read first.
    SelectMainAlone();
    ASSERT_TRUE(Enabled(BackupBox));
    if (!Control<QCheckBox>(BackupBox)->isChecked()) Control<QCheckBox>(BackupBox)->click();
    Window().SetAdvancedOpen(false);

    ModalWatcher watcher;
    watcher.beforeOk = [&](QMessageBox* box) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    };
    bool stopShown = false;
    bool pressed = false;
    frontEnd.onStatusShown = [&] {
        CStatusDlg* status = frontEnd.StatusWindow();
        if (!status || pressed || frontEnd.statuses.back().text != "01/01 [MAIN] Updating..." ||
            !frontEnd.statuses.back().barVisible)
            return;
        pressed = true;
        stopShown = status->StopButton()->isVisibleTo(status);
        // A click as the operator makes it, taken while the run pumps its messages.
        QTimer::singleShot(0, status, [status] { QTest::mouseClick(status->StopButton(), Qt::LeftButton); });
    };
    Control<QPushButton>(UpdateButton)->click();

    EXPECT_TRUE(pressed);
    EXPECT_TRUE(stopShown);
    ASSERT_EQ(watcher.boxes.size(), 3u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_EQ(watcher.boxes[0].text, "Stop this run at the next safe point?");
    EXPECT_NE(watcher.boxes[1].text.find("Interrupted while: "), std::string::npos) << watcher.boxes[1];
    EXPECT_EQ(watcher.boxes[2].text, "Update Failed!");
    // The block read from the product is kept and shown on the window's face.
    EXPECT_TRUE(std::filesystem::exists(folder.File("Work/parameter.pending")));
    EXPECT_TRUE(Window().KeptBlockGroup()->isVisible());
    // The next command starts afresh.
    EXPECT_EQ(StopSignal(), 0);
    EXPECT_TRUE(Enabled(CheckCommButton));
}

TEST_F(WindowSimTest, StopIsAnsweredWhileTheRunWaitsForTheProduct)
{
    // An erase of 5 s: the run waits for its answer all that time.
    StartSim({"--targets", "01,02,03", "--slots", "20", "--erase-ms", "5000"});
    StartWithPackageFile(DemoPackage, RealClock());
    SelectMainAlone();
    Window().SetAdvancedOpen(false);

    bool pressed = false;
    frontEnd.onStatusShown = [&] {
        CStatusDlg* status = frontEnd.StatusWindow();
        if (!status || pressed || frontEnd.statuses.back().text.find("[MAIN] Erasing...") == std::string::npos)
            return;
        pressed = true;
        QTimer::singleShot(0, status, [status] { QTest::mouseClick(status->StopButton(), Qt::LeftButton); });
    };
    // The operator reads the question for a moment, then answers Yes: what
    // the run shows then is what it was doing when the answer was taken.
    ModalWatcher watcher;
    std::chrono::steady_clock::time_point questionSeen{};
    std::string showingWhenAnswered;
    watcher.beforeOk = [&](QMessageBox* box) {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (!yes) return;
        const auto now = std::chrono::steady_clock::now();
        if (questionSeen == std::chrono::steady_clock::time_point{}) questionSeen = now;
        if (now - questionSeen < std::chrono::milliseconds(200)) return;
        showingWhenAnswered = frontEnd.statuses.back().text;
        yes->click();
    };
    Control<QPushButton>(UpdateButton)->click();

    EXPECT_TRUE(pressed);
    ASSERT_FALSE(watcher.boxes.empty());
    EXPECT_EQ(watcher.boxes[0].text, "Stop this run at the next safe point?");
    // Answered within the erase, not once the product had answered it.
    EXPECT_NE(showingWhenAnswered.find("[MAIN] Erasing..."), std::string::npos) << showingWhenAnswered;
    // The erase is the safe point: nothing is written after it.
    ASSERT_GE(watcher.boxes.size(), 2u) << ::testing::PrintToString(watcher.boxes);
    EXPECT_NE(watcher.boxes[1].text.find("Interrupted while: "), std::string::npos) << watcher.boxes[1];
    ASSERT_FALSE(frontEnd.statuses.empty());
    EXPECT_NE(frontEnd.statuses.back().text.find("[MAIN] Erasing..."), std::string::npos)
        << frontEnd.statuses.back().text;
    EXPECT_EQ(StopSignal(), 0);
    EXPECT_TRUE(Enabled(CheckCommButton));
}

TEST_F(WindowSimTest, ProductVersionsBesideCheckVersionAskTheProduct)
{
    StartSim({"--targets", "01,02,03", "--slots", "20"});
    StartWithPackageFile(DemoPackage, RealClock());
    Window().SetAdvancedOpen(true);
    ASSERT_TRUE(Window().ProductVersionsButton()->isEnabled());
    ModalWatcher watcher;
    std::string title, shown;
    int hiddenAtTheRight = -1;  // pixels of the rows the list cannot show
    watcher.onOtherModal = [&](QWidget* modal) {
        auto* versions = qobject_cast<CVersionDlg*>(modal);
        ASSERT_NE(versions, nullptr);
        title = versions->windowTitle().toStdString();
        shown = versions->ListEdit()->toPlainText().toStdString();
        hiddenAtTheRight = versions->ListEdit()->horizontalScrollBar()->maximum();
        versions->CloseButton()->click();
    };
    Window().ProductVersionsButton()->click();

    EXPECT_EQ(title, "Product Versions");
    EXPECT_EQ(shown.rfind("The product's versions, asked over RS-232C COM1", 0), 0u) << shown;
    // MAIN's label is compared with a text the product does not send; its version is still shown.
    EXPECT_NE(shown.find("01:MAIN         01.23                01.00                different\n"), std::string::npos)
        << shown;
    EXPECT_EQ(hiddenAtTheRight, 0) << shown;
    EXPECT_NE(shown.find("not written over RS-232C: Ethernet only"), std::string::npos) << shown;
    EXPECT_TRUE(watcher.boxes.empty()) << ::testing::PrintToString(watcher.boxes);
    EXPECT_TRUE(Enabled(UpdateButton));
}

}  // namespace
