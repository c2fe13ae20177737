// The product's own versions on request: "VI?" and nothing else, each
// package target compared, and why a target or the whole answer is missing.
#include "sequence_fixture.h"
#include "update/product_versions.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Asks a fake product for its versions through InquireProductVersions, then checks the rows it
// fills in and the text ProductVersionsText makes of them. The fixture prepares four package
// targets and the serial link; a test sets the product's answer, and where needed another link,
// before it asks. There is a row for each package target whether or not the product answered, and
// the recorded events show what was sent to get there.
class ProductVersionsTest : public SequenceTest {
protected:
    ProductVersionsTest()
    {
        // Row 3 holds target 12, so a mix-up of row index and target ID would show. Targets 1 to 3
        // get a short version text and target 12 a label, which brings both forms of version into
        // the comparison.
        AddTestRow(State(), 0, 1, "01", folder, 16);
        AddTestRow(State(), 1, 2, "0102", folder, 16);
        AddTestRow(State(), 2, 3, "0103", folder, 16);
        AddTestRow(State(), 3, 12, "01", folder, 16);
        PackageData& package = State().package;
        package.targets[0].versionText = "01.23";
        package.targets[1].versionText = "02.05";
        package.targets[2].versionText = "03.10";
        package.targets[3].versionLabel = "APPLICATION-2.5.0000";
        const char* names[] = {"MAIN", "SUB", "DSP", "NET"};
        for (int k = 0; k < 4; ++k) package.targets[size_t(k)].name = names[k];
        package.targets[3].imageKind = ImageKindImage;
        package.targets[3].linkMask = LinkMaskBootloader;  // the network module: Ethernet only
        // Over this link target 12 cannot be written, because its mask allows Ethernet only; the
        // Ethernet test below turns this round.
        State().linkType = LinkRS232C;
    }

    // Filled by the inquiry; GoogleTest builds a new fixture for each test, so no rows are carried
    // over.
    ProductVersions versions;
};

TEST_F(ProductVersionsTest, AsksOnlyVersionsAndComparesEveryTarget)
{
    // 01 the same, 02 another, 03 not named, 12 in the secondary text of a long record.
    product.versionAnswer = "VI01:0123;02:0204;0C:BOOTLOADER-1.0.00000,APPLICATION-2.5.0000;";
    ASSERT_EQ(controller.InquireProductVersions(versions), 1);
    // Not rebooted, not put into update mode: the text channel at 9600 bps, the question, closed.
    EXPECT_THAT(product.events, ElementsAre("open 0 0", "text VI?", "close"));
    EXPECT_TRUE(versions.answered);

    struct Expected {
        uint8_t id;
        const char* product;
        VersionMatch match;
        const char* unreachable;
    };
    // A short record's version in the package's form, so that the two read alike.
    const Expected expected[] = {{1, "01.23", VersionMatch::Same, ""},
                                 {2, "02.04", VersionMatch::Different, ""},
                                 {3, "", VersionMatch::NotReported, ""},
                                 // Shown as the product has it, though this link cannot write it.
                                 {12, "APPLICATION-2.5.0000", VersionMatch::Same,
                                  "not written over RS-232C: Ethernet only"}};
    ASSERT_EQ(versions.rows.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(int(expected[k].id));
        EXPECT_EQ(versions.rows[k].targetId, expected[k].id);
        EXPECT_EQ(versions.rows[k].productVersion, expected[k].product);
        EXPECT_EQ(versions.rows[k].match, expected[k].match);
        EXPECT_EQ(versions.rows[k].unreachable, expected[k].unreachable);
    }
    const std::string text = ProductVersionsText(versions);
    EXPECT_THAT(text, HasSubstr("asked over RS-232C COM1 ("));
    EXPECT_THAT(text, HasSubstr("01:MAIN         01.23                01.23                same\n"));
    EXPECT_THAT(text, HasSubstr("02:SUB          02.05                02.04                different\n"));
    EXPECT_THAT(text, HasSubstr("03:DSP          03.10                -                    not reported\n"));
    EXPECT_THAT(text, HasSubstr("12:NET(i)       APPLICATION-2.5.0000 APPLICATION-2.5.0000 same; "
                                "not written over RS-232C: Ethernet only\n"));
}

// What the product sends is shown whatever the row compares with, in the
// package's form, and its Shift_JIS texts readable.
struct ShownCase {
    const char* name;
    const char* answer;
    const char* mainLabel;  // target 01's label in the package; "" for none
    const char* package;    // target 01 as shown
    const char* product;
    VersionMatch match;
};

class ProductVersionsShown : public ProductVersionsTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ProductVersionsShown, ShowsWhatTheProductSent)
{
    const ShownCase& c = GetParam();
    State().package.targets[0].versionLabel = c.mainLabel;
    product.versionAnswer = c.answer;
    ASSERT_EQ(controller.InquireProductVersions(versions), 1);
    ASSERT_FALSE(versions.rows.empty());
    EXPECT_EQ(versions.rows[0].packageVersion, c.package);
    EXPECT_EQ(versions.rows[0].productVersion, c.product);
    EXPECT_EQ(versions.rows[0].match, c.match);
    EXPECT_THAT(ProductVersionsText(versions), HasSubstr(std::string(c.product) + " "));
}

INSTANTIATE_TEST_SUITE_P(
    Product, ProductVersionsShown,
    ::testing::Values(
        // A labelled image answered by a short record: its version, not "not reported";
        // the run still compares the label, which the product did not send.
        ShownCase{"LabelledShort", "VI01:0100;", "MAIN 1.23 build 0039", "01.23", "01.00", VersionMatch::Different},
        ShownCase{"LabelledLong", "VI01:MAIN 1.20 build 0031,MAIN 1.23 build 0039;", "MAIN 1.23 build 0039",
                  "MAIN 1.23 build 0039", "MAIN 1.23 build 0039", VersionMatch::Same},
        ShownCase{"ShiftJis", "VI01:\x8E\x8E\x8C\xB1                ,\x8E\x8E\x8C\xB1 2.0            ;", "",
                  "01.23", "試験", VersionMatch::Different}),
    [](const ::testing::TestParamInfo<ShownCase>& param) { return std::string(param.param.name); });

struct NoAnswerCase {
    const char* name;
    const char* answer;
    bool portMissing;
    const char* failure;
    size_t questions;  // "VI?" sent
};

class ProductVersionsNoAnswer : public ProductVersionsTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(ProductVersionsNoAnswer, SaysWhyAndStillListsThePackage)
{
    const NoAnswerCase& c = GetParam();
    product.versionAnswer = c.answer;
    // Port index 0 is the one the text calls COM1.
    if (c.portMissing) product.missingComPorts = {0};
    EXPECT_EQ(controller.InquireProductVersions(versions), 0);
    EXPECT_FALSE(versions.answered);
    EXPECT_THAT(versions.failure, HasSubstr(c.failure));
    EXPECT_EQ(product.CountEvents("text VI?"), c.questions);
    // A failed inquiry must not go on to send RB either.
    EXPECT_EQ(product.CountEvents("text RB"), 0u);
    ASSERT_EQ(versions.rows.size(), 4u);
    // Unknown is not NotReported: the latter needs an answer that parses but does not name the
    // target.
    for (const ProductVersionRow& row : versions.rows) EXPECT_EQ(row.match, VersionMatch::Unknown);
    const std::string text = ProductVersionsText(versions);
    EXPECT_THAT(text, HasSubstr("did not tell its versions over RS-232C COM1"));
    EXPECT_THAT(text, HasSubstr(c.failure));
    EXPECT_THAT(text, HasSubstr("02:SUB          02.05                -                    unknown\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Product, ProductVersionsNoAnswer,
    ::testing::Values(NoAnswerCase{"Silent", "", false, "no answer to \"VI?\" within 4 s", 4},
                      // A line that does not parse is asked for again, as a broken one would be.
                      NoAnswerCase{"Garbled", "VI01-0123;", false, "does not parse: \"VI01-0123;\\x0D\"", 4},
                      NoAnswerCase{"PortMissing", "VI01:0123;", true, "no such device", 0}),
    [](const ::testing::TestParamInfo<NoAnswerCase>& param) { return std::string(param.param.name); });

TEST_F(ProductVersionsTest, OverEthernetAsksPort23AndReachesTheNetworkModule)
{
    State().linkType = LinkEthernet;
    State().ipAddress = {127, 0, 0, 2};
    State().package.targets[2].linkMask = LinkMaskRs232c;
    product.versionAnswer = "VI01:0123;";
    ASSERT_EQ(controller.InquireProductVersions(versions), 1);
    // The full list also shows that one connection is enough: none to the frame channel follows.
    EXPECT_THAT(product.events, ElementsAre("connect 127.0.0.2 23", "text VI?", "close"));
    EXPECT_EQ(versions.link, "Ethernet 127.0.0.2:23");
    EXPECT_EQ(versions.rows[2].unreachable, "not written over Ethernet: RS-232C only");
    // Target 12 is not named in this answer, yet it counts as reachable: that depends on the link
    // and the row's mask, not on what the product reports.
    EXPECT_EQ(versions.rows[3].unreachable, "");
}

}  // namespace
