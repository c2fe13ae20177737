/*
 * Checks how a run event is shortened for a station's progress: a step text chosen by the event's
 * activity, and a caption that names the target with its count. Both functions work on the event
 * alone, so the tests need no controller or front end.
 */
#include <gtest/gtest.h>

#include "app/station_progress.h"

namespace {

struct ShortCase {
    RunActivity activity;
    const char* text;
    const char* shortForm;
};

class ShortForms : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortForms, ByActivity)
{
    // The target ID is 1 throughout and plays no part in the expected text.
    EXPECT_EQ(StationStepText(StatusEvent(1, GetParam().activity, GetParam().text)), GetParam().shortForm);
}

// The activity picks the short form, not the wording: both Loading texts give "Loading file...",
// and "Updating(image + cne)..." gives the same result as "Updating start...". Activities without
// a short form hand the text back, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortForms,
    ::testing::Values(ShortCase{RunActivity::Loading, "Loading of update file...", "Loading file..."},
                      ShortCase{RunActivity::Loading, "Loading of update info file...", "Loading file..."},
                      ShortCase{RunActivity::RebootUpdate, "Reboot(Update Mode)...", "Reboot update"},
                      ShortCase{RunActivity::RebootBootloader, "Reboot(Bootloader Mode)...", "Reboot Bld Mode"},
                      ShortCase{RunActivity::RebootApplication, "Reboot(Application Mode)...", "Reboot Apl Mode"},
                      ShortCase{RunActivity::Checking, "Checking communication...", "Check comm."},
                      ShortCase{RunActivity::Backup, "Backup of product parameter...", "Backup para."},
                      ShortCase{RunActivity::WritingParameter, "Writing of product parameter...", "Writing para."},
                      ShortCase{RunActivity::UpdateStart, "Updating start...", "Updating..."},
                      ShortCase{RunActivity::Updating, "Updating(image + cne)...", "Updating..."},
                      ShortCase{RunActivity::Passing, "Pass update. (The same version.)", "Pass update"},
                      ShortCase{RunActivity::Verifying, "Verifying ...", "Verifying..."},
                      ShortCase{RunActivity::Switching, "Switching target...", "Switching..."},
                      // No short form: unchanged.
                      ShortCase{RunActivity::Erasing, "Erasing...", "Erasing..."},
                      ShortCase{RunActivity::RequestVersion, "Request Version...", "Request Version..."},
                      ShortCase{RunActivity::RebootNormal, "Reboot(Nomal Mode)...", "Reboot(Nomal Mode)..."},
                      ShortCase{RunActivity::RebootInitialize, "Reboot(Initialize Backup)...",
                                "Reboot(Initialize Backup)..."},
                      // A note is never taken for a step, whatever it begins with.
                      ShortCase{RunActivity::Note, "Checked: parameter block kept", "Checked: parameter block kept"},
                      ShortCase{RunActivity::Note, "", ""}));

// An unknown target has an empty name as well, so the caption has only the ID to go on. The 1 and
// 4 give the "01/04" count.
RunEvent EventFor(uint8_t targetId, RunActivity activity, bool known)
{
    RunEvent event = StatusEvent(targetId, activity, "text");
    event.targetKnown = known;
    event.targetName = known ? "AUDIO" : "";
    event.targetsDone = 1;
    event.targetsSelected = 4;
    return event;
}

TEST(StationCaptionTest, NamesTheTarget)
{
    // ID 0 means no target, so the caption is empty rather than "ID:00".
    EXPECT_EQ(StationCaption(EventFor(0, RunActivity::Erasing, false)), "");
    EXPECT_EQ(StationCaption(EventFor(2, RunActivity::Erasing, true)), "01/04 AUDIO");
    // A switch drops the count and adds an arrow after the name.
    EXPECT_EQ(StationCaption(EventFor(2, RunActivity::Switching, true)), "AUDIO->");
    // Without a table row the ID is padded to two digits, and the count is left out.
    EXPECT_EQ(StationCaption(EventFor(9, RunActivity::Erasing, false)), "ID:09");
    EXPECT_EQ(StationCaption(EventFor(9, RunActivity::Switching, false)), "ID:09->");
}

}  // namespace
