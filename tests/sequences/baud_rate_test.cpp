// Raising a target's line speed: min(operator's choice, the row's maximum),
// then the port reopened at it.
#include "sequence_fixture.h"

using ::testing::ElementsAre;

namespace {

struct BaudCase {
    const char* name;
    int operatorBaud;
    int rowMaxBaud;      // -1: the target has no row
    int expectedBaud;
};

class TargetBaudRate : public SequenceTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(TargetBaudRate, TakesTheLowerOfOperatorAndRow)
{
    const BaudCase& c = GetParam();
    State().baudIndex = c.operatorBaud;
    if (c.rowMaxBaud >= 0) {
        AddTestRow(State(), 0, 1, "01", folder, 16);
        State().package.targets[0].maxBaudIndex = uint8_t(c.rowMaxBaud);
    }
    ConnectedEngine(LinkSerial);

    const double before = Seconds();
    ASSERT_EQ(controller.SetTargetBaudRate(1), 1);
    const std::string u = "U 01 b" + std::to_string(c.expectedBaud);
    const std::string open = "open 0 " + std::to_string(c.expectedBaud);
    EXPECT_THAT(product.events, ElementsAre(u, "close", open));
    // The target's 3 s after its answer and the 1 s before reopening.
    EXPECT_GE(Seconds() - before, 4.0);
    // The reopened port speaks with the target at its new speed.
    EXPECT_EQ(controller.serialEngine->ConnectTarget(1, 3), 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TargetBaudRate,
                         ::testing::Values(BaudCase{"RowLimitsTheOperator", 4, 2, 2},
                                           BaudCase{"OperatorBelowTheRow", 1, 3, 1},
                                           BaudCase{"EqualLimits", 3, 3, 3},
                                           BaudCase{"TargetWithoutRowKeepsTheOperatorsChoice", 3, -1, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SequenceTest, RefusedSpeedChangeLeavesThePortAlone)
{
    AddTestRow(State(), 0, 1, "01", folder, 16);
    product.faults["U 01"].errorCode = 0xE3;
    ConnectedEngine(LinkSerial);

    EXPECT_EQ(controller.SetTargetBaudRate(1), 0);
    EXPECT_THAT(product.events, ElementsAre("U 01 b4"));
    ASSERT_EQ(controller.errors.size(), 1u);
    EXPECT_EQ(controller.errors[0].step, StepSetBaudRate);
}

TEST_F(SequenceTest, NoSpeedChangeOverEthernet)
{
    ConnectedEngine(LinkTcp);
    EXPECT_EQ(controller.SetTargetBaudRate(1), 0);
    EXPECT_EQ(product.CountEvents("U "), 0u);
}

}  // namespace
