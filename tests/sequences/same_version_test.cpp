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
    CTargetProtocol& engine = controller.StartEngine(LinkTcp);
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 23)), 1);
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
                                  "VI02:0123;", false},
                      VersionCase{"EmptyVersionTextIsNeverTheSame", "", "", 0, "VI01:0123;", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SequenceTest, EmptyVersionTableMatchesNoRow)
{
    AddTestRow(State(), 0, 1, "01", folder, 16);
    controller.StartEngine(LinkSerial);
    EXPECT_FALSE(controller.IsSameVersion(0));
}

// A passed row costs 3 seconds, counts as begun and sends nothing.
TEST_F(SequenceTest, PassedRowCostsThreeSecondsAndSendsNothing)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16);
    State().skipSameVersion = true;
    product.versionAnswer = "VI02:0100;";
    CTargetProtocol& engine = controller.StartEngine(LinkTcp);
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 23)), 1);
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
    CTargetProtocol& engine = controller.StartEngine(LinkTcp);
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 23)), 1);
    ASSERT_EQ(engine.InquireVersions(), 1);
    ASSERT_EQ(engine.ParseVersionAnswer(), 1);
    engine.Close();
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 5000)), 1);
    product.events.clear();

    EXPECT_EQ(controller.UpdateTargets(), 1);
    EXPECT_EQ(product.EventsStartingWith("X "), (std::vector<std::string>{"X 01>02 l1", "X 02>03 l1"}));
}

// A row that says it is the same is confirmed by its target where the
// target can answer: its check value (or OK mark) over the row's range,
// over the link routed to it. Only a confirmed row is passed.
// The run's start as far as the loop needs it: the product's versions asked
// on the text channel, then the frame channel opened.
bool VersionsThenFrameChannel(CControllerHarness& controller, CFakeProduct& product, const char* answer)
{
    product.versionAnswer = answer;
    CTargetProtocol& engine = controller.StartEngine(LinkTcp);
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 23)), 1);
    if (!engine.InquireVersions() || !engine.ParseVersionAnswer()) return false;
    engine.Close();
    EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 5000)), 1);
    product.events.clear();
    return true;
}

struct ConfirmCase {
    const char* name;
    uint8_t checkKind;
    bool imageInFlash;         // the flash holds the row's image
    bool overrideCheck;        // the target answers checkValue below instead
    uint32_t checkValue;       // XOR-ed into the row's check value when overridden
    bool passed;
};

void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.name; }

class SameVersionConfirm : public SequenceTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(SameVersionConfirm, PassesOnlyWhatTheTargetConfirms)
{
    const ConfirmCase& c = GetParam();
    const std::vector<uint8_t> image = AddTestRow(State(), 0, 2, "0102", folder, 64, c.checkKind);
    AddTestRow(State(), 1, 3, "010203", folder, 16);
    State().skipSameVersion = true;
    State().checkMode = CheckModeVerify;
    if (c.imageInFlash) PutIntoFlash(2, image);
    if (c.overrideCheck) {
        const uint32_t answered = c.checkKind == CheckByteSumOk ? c.checkValue
                                                                 : State().package.targets[0].checkValue ^ c.checkValue;
        product.checkOverride[2] = answered;
    }
    ASSERT_TRUE(VersionsThenFrameChannel(controller, product, "VI02:0100;"));

    (void)controller.UpdateTargets();  // what it asks is the point here, not its result

    EXPECT_TRUE(Happened("I 02 00000000-0000003F")) << "asked over the row's range";
    const bool passText = std::any_of(controller.progress.begin(), controller.progress.end(), [](const auto& p) {
        return p.targetId == 2 && p.text == "Pass update. (The same version.)";
    });
    EXPECT_EQ(passText, c.passed);
    EXPECT_EQ(Happened("L 02 k0"), !c.passed);
    // The link went to target 02 once, for the question, and on from there.
    EXPECT_EQ(product.EventsStartingWith("X 01>02"), std::vector<std::string>{"X 01>02 l1"});
    if (c.passed) {
        EXPECT_TRUE(Happened("X 02>03 l1"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SameVersionConfirm,
    ::testing::Values(ConfirmCase{"SumKindWithItsImage", CheckByteSumVerifyOrSum, true, false, 0, true},
                      ConfirmCase{"SumKindWithABadFlash", CheckByteSumVerifyOrSum, false, false, 0, false},
                      ConfirmCase{"TargetSumKindWithItsImage", CheckByteSumTarget, true, false, 0, true},
                      ConfirmCase{"TargetSumKindWithABadFlash", CheckByteSumTarget, false, false, 0, false},
                      ConfirmCase{"SumKindComparesSixteenBits", CheckByteSumVerifyOrSum, false, true, 0xABCD0000u, true},
                      ConfirmCase{"CrcKindMatching", CheckCrcVerifyOrSum, false, true, 0, true},
                      ConfirmCase{"CrcKindComparesAllBits", CheckCrcVerifyOrSum, false, true, 0x00010000u, false},
                      ConfirmCase{"CrcOnlyKindMatching", CheckCrcNone, false, true, 0, true},
                      ConfirmCase{"OkMark", CheckByteSumOk, false, true, 0x4F4B1234u, true},
                      ConfirmCase{"NoOkMark", CheckByteSumOk, false, true, 0x4E471234u, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A row whose kind the target cannot answer for passes as before, unasked.
TEST_F(SequenceTest, UnconfirmableKindPassesWithoutAQuestion)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16, CheckByteSumNone);
    State().skipSameVersion = true;
    ASSERT_TRUE(VersionsThenFrameChannel(controller, product, "VI02:0100;"));

    EXPECT_EQ(controller.UpdateTargets(), 1);
    EXPECT_THAT(product.FrameEvents(), IsEmpty());
}

// A target that does not answer the question fails the row, reported once.
TEST_F(SequenceTest, UnansweredConfirmationFailsTheRow)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16, CheckByteSumTarget);
    State().skipSameVersion = true;
    product.faults["I 02"] = FakeTargetFault{0xE4, 0};
    ASSERT_TRUE(VersionsThenFrameChannel(controller, product, "VI02:0100;"));

    EXPECT_EQ(controller.UpdateTargets(), 0);
    EXPECT_FALSE(Happened("L 02 k0"));
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].step, StepRequestInfo);
}

}  // namespace
