// Routing the service link along a target's route, hop by hop.
#include "sequence_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct RouteCase {
    const char* name;
    const char* route;           // route of target 03
    uint8_t from;                // previous target of the loop
    int expected;
    std::vector<std::string> hops;
};

class RouteWalk : public SequenceTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteWalk, SwitchesAlongTheRoute)
{
    const RouteCase& c = GetParam();
    AddTestRow(State(), 0, 1, "01", folder, 16);
    AddTestRow(State(), 1, 2, "0102", folder, 16);
    AddTestRow(State(), 2, 3, c.route, folder, 16);
    ConnectedEngine(LinkTcp);
    product.routedTarget = c.from == 0 ? 1 : c.from;

    EXPECT_EQ(controller.SwitchToTarget(c.from, 3), c.expected);
    EXPECT_EQ(product.EventsStartingWith("X "), c.hops);
    // Route failures are no protocol failures: nothing is reported.
    EXPECT_THAT(controller.errors, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteWalk,
    ::testing::Values(
        RouteCase{"RestartsAtTarget01", "0103", 2, 1, {"X 01>03 l1"}},
        RouteCase{"GoesOnFromThePreviousTarget", "010203", 2, 1, {"X 02>03 l1"}},
        RouteCase{"WalksTheWholeChainFromTheStart", "010203", 0, 1, {"X 01>02 l1", "X 02>03 l1"}},
        RouteCase{"FirstPairNotTarget01MakesNoHop", "0203", 0, 0, {}},
        RouteCase{"RouteNotEndingWithTheTargetFailsAtOnce", "0102", 0, 0, {}},
        RouteCase{"SinglePairFails", "03", 0, 0, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SequenceTest, TargetWithoutRowCannotBeReached)
{
    AddTestRow(State(), 0, 1, "01", folder, 16);
    ConnectedEngine(LinkSerial);
    EXPECT_EQ(controller.SwitchToTarget(1, 9), 0);
    EXPECT_THAT(product.FrameEvents(), IsEmpty());
}

// Rows 01, 02, 03 with the routes 01, 0102, 0103: 01 gets no switch, 02 the
// hop 01->02, 03 a walk that starts again at 01.
TEST_F(SequenceTest, LoopHopsFromTarget01ForEachBranch)
{
    const auto image1 = AddTestRow(State(), 0, 1, "01", folder, 300);
    const auto image2 = AddTestRow(State(), 1, 2, "0102", folder, 300);
    const auto image3 = AddTestRow(State(), 2, 3, "0103", folder, 300);
    ConnectedEngine(LinkTcp);

    ASSERT_EQ(controller.UpdateTargets(), 1);
    EXPECT_THAT(product.EventsStartingWith("X "), ElementsAre("X 01>02 l1", "X 01>03 l1"));
    EXPECT_EQ(product.FlashBytes(1, 0, 300), image1);
    EXPECT_EQ(product.FlashBytes(2, 0, 300), image2);
    EXPECT_EQ(product.FlashBytes(3, 0, 300), image3);
    EXPECT_EQ(State().targetsDone, 3);
    // Target 01 is written before any switch.
    EXPECT_LT(IndexOf("L 01 k0"), IndexOf("X 01>02 l1"));
}

// A serial hop: the switch at the old speed, the port reopened at the
// connect speed, the new target connected and raised to its own speed.
TEST_F(SequenceTest, SerialHopReopensAtTheConnectSpeedThenRaisesIt)
{
    State().package.header.connectBaudIndex = 1;
    product.connectBaudIndex = 1;
    AddTestRow(State(), 0, 1, "01", folder, 16);
    AddTestRow(State(), 1, 2, "0102", folder, 16);
    State().package.targets[1].maxBaudIndex = 3;
    product.lineBaudIndex = 4;  // target 01 already at 115200 bps
    ConnectedEngine(LinkSerial);
    product.events.clear();

    const double before = Seconds();
    ASSERT_EQ(controller.SwitchToTarget(1, 2), 1);
    EXPECT_THAT(product.events, ElementsAre("X 01>02 l0", "close", "open 0 1", "C 02", "U 02 b3", "close", "open 0 3"));
    // 1 s before reopening, 3 s after the speed answer, 1 s before the last reopen.
    EXPECT_GE(Seconds() - before, 5.0);
    EXPECT_LT(Seconds() - before, 5.5);
}

TEST_F(SequenceTest, EthernetHopKeepsTheConnection)
{
    AddTestRow(State(), 0, 1, "01", folder, 16);
    AddTestRow(State(), 1, 2, "0102", folder, 16);
    ConnectedEngine(LinkTcp);

    ASSERT_EQ(controller.SwitchToTarget(1, 2), 1);
    EXPECT_THAT(product.events, ElementsAre("X 01>02 l1", "C 02"));
}

TEST_F(SequenceTest, RefusedSwitchFailsTheRowAndTheLoop)
{
    AddTestRow(State(), 0, 2, "0102", folder, 16);
    AddTestRow(State(), 1, 3, "0103", folder, 16);
    product.faults["X 01"].errorCode = 0xE5;
    ConnectedEngine(LinkTcp);

    EXPECT_EQ(controller.UpdateTargets(), 0);
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].errorCode, ErrTarget);
    EXPECT_EQ(controller.errors[0].step, StepSwitchTarget);
    // The first failing row stops the loop: target 03 is never looked at.
    EXPECT_EQ(product.CountEvents("X 01>03"), 0u);
    EXPECT_EQ(State().targetsDone, 1);
}

}  // namespace
