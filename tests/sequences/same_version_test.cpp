// Passing targets that already carry the package's version.
#include "sequence_fixture.h"

using ::testing::IsEmpty;

namespace {

struct VersionCase {
    const char* name;
    const char* versionText;
    const char* versionLabel;
    uint8_t imageKind;
    const char* answer;   // the product's answer line to "VI?"
    bool same;
};

// A long record: ID, 20 characters of primary and of secondary text.
std::string LongRecord(const char* id, const std::string& primary, const std::string& secondary)
{
    std::string p = primary, s = secondary;
    p.resize(20, ' ');
    s.resize(20, ' ');
    return std::string(id) + ":" + p + "," + s + ";";
}

class SameVersion : public SequenceTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(SameVersion, ComparesTheRightText)
{
    const VersionCase& c = GetParam();
    AddTestRow(State(), 0, 2, "0102", folder, 16);
    TargetEntry& row = State().package.targets[0];
    row.versionText = c.versionText;
    row.versionLabel = c.versionLabel;
    row.imageKind = c.imageKind;
    product.versionAnswer = c.answer;
    CTargetProtocol& engine = controller.StartEngine(EngineNetwork);
    engine.Open("127.0.0.2", 23);
    ASSERT_EQ(engine.InquireVersions(), 1);
    ASSERT_EQ(engine.ParseVersionAnswer(), 1);

    EXPECT_EQ(controller.IsSameVersion(0), c.same);
}

// Twenty characters each, as the product's long records carry them.
const std::string labelled = "VI" + LongRecord("02", "BOOTLOADER-1.2.34567", "APPLICATION-3.4.5678");

INSTANTIATE_TEST_SUITE_P(
    Versions, SameVersion,
    ::testing::Values(VersionCase{"ThirdCharacterDropped", "01.23", "", 0, "VI02:0123;", true},
                      VersionCase{"OtherPrimaryText", "01.23", "", 0, "VI02:0124;", false},
                      VersionCase{"IdMissingFromTheAnswer", "01.23", "", 0, "VI01:0123;", false},
                      VersionCase{"BootloaderLabelAgainstPrimary", "99.99", "BOOTLOADER-1.2.34567", 1,
                                  labelled.c_str(), true},
                      VersionCase{"ImageLabelAgainstSecondary", "99.99", "APPLICATION-3.4.5678", 3,
                                  labelled.c_str(), true},
                      VersionCase{"ImageCneLabelNotAgainstPrimary", "99.99", "BOOTLOADER-1.2.34567", 2,
                                  labelled.c_str(), false},
                      VersionCase{"LabelReplacesTheVersionText", "01.23", "APPLICATION-3.4.5678", 1,
                                  "VI02:0123;", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SequenceTest, EmptyVersionTableMatchesNoRow)
{
    AddTestRow(State(), 0, 1, "01", folder, 16);
    controller.StartEngine(EngineSerial);
    EXPECT_FALSE(controller.IsSameVersion(0));
}

// A passed row costs 3 seconds, counts as begun and sends nothing.
TEST_F(SequenceTest, PassedRowCostsThreeSecondsAndSendsNothing)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16);
    State().skipSameVersion = true;
    product.versionAnswer = "VI02:0100;";
    CTargetProtocol& engine = controller.StartEngine(EngineNetwork);
    engine.Open("127.0.0.2", 23);
    ASSERT_EQ(engine.InquireVersions(), 1);
    ASSERT_EQ(engine.ParseVersionAnswer(), 1);
    product.events.clear();

    const uint64_t before = clock.NowMicros();
    EXPECT_EQ(controller.UpdateTargets(), 1);
    EXPECT_EQ(clock.NowMicros() - before, 3000000u);
    EXPECT_THAT(product.events, IsEmpty());
    EXPECT_EQ(State().targetsDone, 1);
    ASSERT_EQ(controller.progress.size(), 1u);
    EXPECT_EQ(controller.progress[0].targetId, 2);
    EXPECT_EQ(controller.progress[0].text, "Pass update. (The same version.)");
}

// A passed target leaves the route where the previous one left it.
TEST_F(SequenceTest, PassedRowDoesNotMoveThePreviousTarget)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16);
    AddTestRow(State(), 1, 3, "010203", folder, 16);
    State().skipSameVersion = true;
    product.versionAnswer = "VI02:0100;";
    CTargetProtocol& engine = controller.StartEngine(EngineNetwork);
    engine.Open("127.0.0.2", 23);
    ASSERT_EQ(engine.InquireVersions(), 1);
    ASSERT_EQ(engine.ParseVersionAnswer(), 1);
    engine.Close();
    engine.Open("127.0.0.2", 5000);
    product.events.clear();

    EXPECT_EQ(controller.UpdateTargets(), 1);
    EXPECT_EQ(product.EventsStartingWith("X "), (std::vector<std::string>{"X 01>02 l1", "X 02>03 l1"}));
}

}  // namespace
