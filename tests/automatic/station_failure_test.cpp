// How a station's run ends when it cannot update: every failure leaves its
// text in the record and in a log, and no package moves the run off Ethernet.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "automatic/station_fixture.h"
#include "report/error_codes.h"
#include "support/controller_harness.h"
#include "support/package_bytes.h"

namespace {

const std::string MessageLabel = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

// A product's connection that the system refuses, with or without its reason.
class RefusedLink : public CFakeProductLink {
public:
    RefusedLink(CFakeProduct& product, std::string reason) : CFakeProductLink(product, false), reason_(std::move(reason)) {}
    int Open(const LinkAddress&) override { return 0; }
    std::string LastError() const override { return reason_; }

private:
    std::string reason_;
};

// A station whose engines talk to one fake product on the virtual clock.
struct ProductStation : StationDlg {
    ProductStation(IFrontEnd& frontEnd, CVirtualClock& clock, std::vector<std::string> arguments)
        : StationDlg(frontEnd, clock, std::move(arguments)), product(clock), clock_(clock)
    {
        product.slotCount = 4;  // as the test packages declare
        Controller().SetEngineFactory({[this](LinkKind variant) { return MakeEngine(variant); }, {}});
    }
    std::unique_ptr<CTargetProtocol> MakeEngine(LinkKind variant)
    {
        variants.push_back(variant);
        std::unique_ptr<ITargetLink> link;
        if (refuse)
            link = std::make_unique<RefusedLink>(product, refusalReason);
        else
            link = std::make_unique<CFakeProductLink>(product, variant == LinkSerial);
        return std::make_unique<CTargetProtocol>(std::move(link), clock_);
    }
    CFakeProduct product;
    bool refuse = false;
    std::string refusalReason;
    std::vector<LinkKind> variants;

private:
    CVirtualClock& clock_;
};

// The header's check values are 0, which the images' sums are not: a run
// that gets as far as the first image ends there without a report.
PackageRecipe TwoTargets(uint32_t linkFlags, uint8_t linkInfo = 0x03)
{
    PackageRecipe recipe;
    recipe.linkFlags = linkFlags;
    PackageImage main;
    main.targetId = 1;
    main.name = "MAIN";
    main.linkInfo = linkInfo;
    PackageImage sub;
    sub.targetId = 2;
    sub.name = "SUB";
    sub.linkInfo = linkInfo;
    main.route = "01";
    sub.route = "0102";
    recipe.images = {main, sub};
    return recipe;
}

class StationFailure : public StationFixture {
protected:
    void Prepare(int station, const PackageRecipe& recipe)
    {
        const std::string packageFolder = home_ + "/pkg";
        std::filesystem::create_directories(packageFolder);
        WritePackageFile(packageFolder + "/p.bin", recipe);
        char name[40];
        std::snprintf(name, sizeof name, "/UpdateInformation%02d.txt", station);
        WriteFile(StationFolder(station) + name,
                  "IPAddress;127.254.0.1\r\nSkip;OFF\r\nDrive;" + packageFolder + "\r\n");
    }
    // The one log of the station: its first line's label and its message.
    void ExpectOneLog(int station, const std::string& label, const std::string& text)
    {
        const std::vector<std::string> logs = LogFiles(station);
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = ReadFile(StationFolder(station) + "/" + logs[0]);
        EXPECT_EQ(log.substr(0, log.find("\r\n")), "Firmware\x96\xBC;" + label);
        EXPECT_NE(log.find("\r\n" + MessageLabel + ";" + text + "\r\n"), std::string::npos) << log;
    }
    QuietFrontEnd frontEnd_;
    CVirtualClock clock_;
};

// A package that does not allow Ethernet ends the run as a package that does
// not load: no engine, no serial port, whichever links it does allow.
class NotForEthernet : public StationFailure, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NotForEthernet, EndsAsAnUnreadablePackageWithoutOpeningAnyLink)
{
    Prepare(7, TwoTargets(GetParam()));
    ProductStation dlg(frontEnd_, clock_, {"/07"});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    EXPECT_TRUE(dlg.variants.empty());
    EXPECT_TRUE(dlg.product.events.empty());
    EXPECT_EQ(dlg.LastResultCode(), ResultFileReadError);
    const StationRecord record = Record(7);
    EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "ERROR");
    EXPECT_EQ(FieldText(record.errorText, ErrorTextSize), "Update file reading error!");
    // Target ID 1, labelled by the loaded package's row.
    ExpectOneLog(7, "MAIN", "Update file reading error!");
    // Beside it on the station's console: why.
    const bool told = std::any_of(frontEnd_.events.begin(), frontEnd_.events.end(), [](const std::string& e) {
        return e.rfind("notice:", 0) == 0 && e.find("Update file reading error!\n") != std::string::npos &&
               e.find(": the package does not allow Ethernet, and a station writes over Ethernet only") !=
                   std::string::npos;
    });
    EXPECT_TRUE(told);
}

INSTANTIATE_TEST_SUITE_P(LinkFlags, NotForEthernet, ::testing::Values(0u, 1u, 4u, 5u));

struct SilentFailure {
    const char* name;
    bool refuse;
    const char* reason;
    uint32_t productModel;
    uint8_t rowLinks;  // link bits of both rows
    int result;
    const char* text;
    const char* label;  // of the log's first line: the target the run had reached
};

const SilentFailure silentFailures[] = {
    {"refused_with_reason", true, "127.254.0.1:23: connection refused", 0x0009, 0x03, ResultCommError,
     "Communication error! (127.254.0.1:23: connection refused)", "MAIN"},
    {"refused_without_reason", true, "", 0x0009, 0x03, ResultCommError, "Communication error!", "MAIN"},
    {"model_mismatch", false, "", 0x0042, 0x03, ResultModelMismatch,
     "Model id is different! Product     : M0042 Update file : M0009 Check the update file.", "MAIN"},
    {"no_row_for_ethernet", false, "", 0x0009, 0x01, ResultNoTarget, "Update target is not selected!", "MAIN"},
    {"image_check_failed", false, "", 0x0009, 0x03, ResultFailed, "Update Failed!", "MAIN"},
};

class SilentRunFailure : public StationFailure, public ::testing::WithParamInterface<SilentFailure> {};

TEST_P(SilentRunFailure, ResultTextStoredAndLoggedBeforeError)
{
    const SilentFailure& c = GetParam();
    Prepare(8, TwoTargets(0x3, c.rowLinks));
    ProductStation dlg(frontEnd_, clock_, {"/08"});
    dlg.refuse = c.refuse;
    dlg.refusalReason = c.reason;
    dlg.product.modelCode = c.productModel;
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    for (LinkKind variant : dlg.variants) EXPECT_EQ(variant, LinkTcp);
    EXPECT_EQ(dlg.LastResultCode(), c.result);
    const StationRecord record = Record(8);
    EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "ERROR");
    EXPECT_EQ(FieldText(record.errorText, ErrorTextSize), c.text);
    ExpectOneLog(8, c.label, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentRunFailure, ::testing::ValuesIn(silentFailures),
                         [](const ::testing::TestParamInfo<SilentFailure>& p) { return std::string(p.param.name); });

TEST_F(StationFailure, AReasonBesideTheFailureIsToldOnTheConsole)
{
    // A product that never answers: the record holds the system's text, and
    // the station's console also says what the line showed.
    Prepare(10, TwoTargets(0x3));
    ProductStation dlg(frontEnd_, clock_, {"/10"});
    dlg.product.switchedOff = true;
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.LastResultCode(), ResultCommError);
    const bool told = std::any_of(frontEnd_.events.begin(), frontEnd_.events.end(), [](const std::string& e) {
        return e.rfind("notice:", 0) == 0 && e.find("no answer on 127.254.0.1:") != std::string::npos &&
               e.find("is the product on, the cable in, the address right?") != std::string::npos;
    });
    EXPECT_TRUE(told);
}

TEST_F(StationFailure, AReportedFailureIsNotReportedAgainByTheResult)
{
    Prepare(9, TwoTargets(0x3));
    ProductStation dlg(frontEnd_, clock_, {"/09"});
    dlg.product.faults["C 01"] = FakeTargetFault{0xE0, 0};  // target 01 refuses the connection
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.LastResultCode(), ResultCommError);
    const std::string line =
        "No[09],Target[MAIN],Process[Connection with target],Error[(E0)Connection error! (Microcomputer side)]";
    EXPECT_EQ(FieldText(Record(9).errorText, ErrorTextSize), line);
    ExpectOneLog(9, "MAIN", line);
}

}  // namespace
