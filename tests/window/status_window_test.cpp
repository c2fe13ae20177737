// The Status window as the controller's progress texts drive it.
#include <gtest/gtest.h>

#include <functional>

#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "fixed_font.h"
#include "platform/stop_request.h"
#include "report/error_codes.h"
#include "window_fixture.h"

namespace {

// Follows one window through three ShowProgress calls: no target and no bar, then a target with
// the bar, then the bar gone again. The pointer taken after the first call is reused to the end,
// which holds only because later texts update that same window.
TEST_F(WindowTest, StatusWindowShowsTheTextAndTheBarOnlyWhenAsked)
{
    Start(ThreeTargets());
    dialog->ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    CStatusDlg* status = frontEnd.StatusWindow();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->windowTitle().toStdString(), "Status");
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(HasFixedPitch(status->Text()->font()));
    EXPECT_EQ(status->Text()->text().toStdString(), "Checking communication...");
    // isVisibleTo(status) tells whether the bar itself is hidden inside the window, whatever the
    // state of the window around it.
    EXPECT_FALSE(status->Bar()->isVisibleTo(status));
    // A caption but no close box.
    const Qt::WindowFlags flags = status->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(status->close());  // only the program closes it
    // Kept above the main window, which owns it; no Stop outside a run that can be stopped.
    EXPECT_EQ(status->parentWidget(), &Window());
    // The handle must exist before transientParent() is called on it, hence an assertion that ends
    // the test.
    ASSERT_NE(status->windowHandle(), nullptr);
    EXPECT_EQ(status->windowHandle()->transientParent(), Window().windowHandle());
    EXPECT_FALSE(status->StopButton()->isVisibleTo(status));

    // These counts feed the prefix of the next text: one done of two selected, for target 1, reads
    // "01/02 [MAIN] ". The call above, with target 0, had no prefix.
    dialog->State().targetsSelected = 2;
    dialog->State().targetsDone = 1;
    dialog->ShowProgress(1, RunActivity::Updating, "Updating...", 1, 40);
    EXPECT_EQ(frontEnd.StatusWindow(), status);  // the same window for the whole operation
    EXPECT_EQ(status->Text()->text().toStdString(), "01/02 [MAIN] Updating...");
    EXPECT_TRUE(status->Bar()->isVisibleTo(status));
    EXPECT_EQ(status->Bar()->value(), 40);
    EXPECT_EQ(status->Bar()->minimum(), 0);
    EXPECT_EQ(status->Bar()->maximum(), 100);

    // A 0 in the fourth argument hides the bar again, although the call before left it at 40.
    dialog->ShowProgress(1, RunActivity::Verifying, "Verifying...", 0, 0);
    EXPECT_FALSE(status->Bar()->isVisibleTo(status));

    dialog->CloseStatusWindow();
    EXPECT_EQ(frontEnd.StatusWindow(), nullptr);
    EXPECT_FALSE(dialog->StatusWindowOpen());
}

// Both the front end and the controller must forget a window the operator dismissed with Escape or
// Return. The next ShowProgress then has to put up a visible one.
TEST_F(WindowTest, StatusWindowClosedByAKeyIsReplacedByTheNextText)
{
    Start(ThreeTargets());
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        dialog->ShowProgress(0, RunActivity::Erasing, "Erasing...", 0, 0);
        CStatusDlg* status = frontEnd.StatusWindow();
        ASSERT_NE(status, nullptr);
        QTest::keyClick(status, key);
        EXPECT_FALSE(status->isVisible());
        EXPECT_EQ(frontEnd.StatusWindow(), nullptr);
        EXPECT_FALSE(dialog->StatusWindowOpen()) << "the controller still counts the window as open";

        dialog->ShowProgress(0, RunActivity::Verifying, "Verifying...", 0, 0);
        ASSERT_NE(frontEnd.StatusWindow(), nullptr);
        EXPECT_TRUE(frontEnd.StatusWindow()->isVisible());
        EXPECT_EQ(frontEnd.StatusWindow()->Text()->text().toStdString(), "Verifying...");
        // Leaves no window behind, so the second key is tried on a new one.
        dialog->CloseStatusWindow();
    }
}

TEST_F(WindowTest, AnAlertClosesTheStatusWindowBeforeTheBeepAndTheBox)
{
    Start(ThreeTargets());
    dialog->ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    // Has to exist before ReportResult: its timer finds the modal box and clicks OK, without which
    // the box would stay up.
    ModalWatcher watcher;
    dialog->ReportResult(ResultCompleted);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "Update completed.");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    // Alert notes "box over status" if the Status window is still there when it is called, so this
    // exact list proves the order. The beep is only recorded, not sounded.
    EXPECT_EQ(frontEnd.events, (std::vector<std::string>{"beep:442:100", "box"}));  // not "box over status"
    EXPECT_EQ(frontEnd.StatusWindow(), nullptr);
}

// Stop stays under the operator's pointer whatever the steps show: the bar
// coming and going, a longer text, a note.
TEST_F(WindowTest, StopStaysWhereItIsWhateverTheStepsShow)
{
    Start(ThreeTargets());
    dialog->State().targetsSelected = 1;
    dialog->State().targetsDone = 1;
    dialog->ShowProgress(1, RunActivity::Erasing, "Erasing...", 0, 0);
    CStatusDlg* status = frontEnd.StatusWindow();
    ASSERT_NE(status, nullptr);
    status->SetStopShown(true);
    // Screen coordinates, so a window that moves and a layout that shifts the button inside it
    // both show as a difference.
    auto stopOnScreen = [&] {
        QCoreApplication::processEvents();  // the layout follows the texts
        return QRect(status->StopButton()->mapToGlobal(QPoint(0, 0)), status->StopButton()->size());
    };
    const QRect first = stopOnScreen();
    // The temporary string of 70 characters lives until its ShowProgress call returns, so its
    // c_str() stays valid throughout.
    const std::function<void()> steps[] = {
        [&] { dialog->ShowProgress(1, RunActivity::Updating, "Updating...", 1, 40); },
        [&] { dialog->ShowProgress(1, RunActivity::Verifying, "Verifying...", 0, 0); },
        [&] { dialog->ShowProgress(1, RunActivity::Updating, "Updating...", 1, 90); },
        [&] { dialog->ShowProgress(1, RunActivity::Note, std::string(70, 'x').c_str(), 0, 0); },
        [&] { status->AddNote(QStringLiteral("a note under the steps")); },
    };
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(k);
        steps[k]();
        // Compared with the first position, not the previous one, so small shifts cannot add up
        // unnoticed.
        EXPECT_EQ(stopOnScreen(), first);
    }
    dialog->CloseStatusWindow();
}

// The Stop button's question: only Yes asks for the stop, and Enter on the
// focused button presses it.
TEST_F(WindowTest, StopAsksFirstAndOnlyYesRequestsTheStop)
{
    Start(ThreeTargets());
    // No comes first: it must leave StopSignal() at 0 and the button enabled for another try.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        dialog->ShowProgress(0, RunActivity::Erasing, "Erasing...", 0, 0);
        CStatusDlg* status = frontEnd.StatusWindow();
        ASSERT_NE(status, nullptr);
        status->SetStopShown(true);
        QApplication::setActiveWindow(status);
        status->StopButton()->setFocus();

        ModalWatcher watcher;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Clicking Yes or No here closes the box, so the watcher does not go on to look for an OK
        // button. The default button is read before the click.
        watcher.beforeOk = [&](QMessageBox* box) {
            defaultButton = box->standardButton(box->defaultButton());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        };
        QTest::keyClick(status->StopButton(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watcher.boxes.empty(); }, kWindowWaitMs));
        // The watcher notes a box before answering it, so the wait can be satisfied by the note
        // alone; this lets the answer take effect before the checks.
        QCoreApplication::processEvents();
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].caption, "VARLO KPLZ_MDX770RQ_R0039");
        EXPECT_EQ(defaultButton, QMessageBox::No);
        EXPECT_EQ(StopSignal() != 0, yes);
        EXPECT_EQ(status->StopButton()->isEnabled(), !yes);
        EXPECT_TRUE(status->isVisible());  // Enter went to the button, not to the window
        // The request does not belong to the window, so it is cleared here or it would carry over
        // into whatever runs next.
        ClearStopRequest();
        dialog->CloseStatusWindow();
    }
}

}  // namespace
