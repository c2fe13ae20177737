// A parameter block at risk is kept until it is back in the product: which
// failures in target 01's row keep it, what every later run does while it is
// kept, and the two ways out.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <array>
#include <cstdlib>

#include "platform/stop_request.h"
#include "sequence_fixture.h"
#include "update/kept_parameter_block.h"
#include "update/sequence_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each value stands for one fault that Arrange sets up.
enum class FailurePoint { None, BadCheckValue, ErrorToL, FailedBlock, FailedCheck, FailedRestore, StopDuringBlocks };

struct FailureCase {
    const char* name;
    FailurePoint point;
    // True when both the block and its mark must still be in the work folder after the failed run.
    bool keptAfterwards;
};

class KeptParameterBlockTest : public SequenceTest {
protected:
    KeptParameterBlockTest()
    {
        // The work folder lies inside the test's folder, as Work beside the program.
        work = folder + "/Work";
        // One test writes its own files here before any update has run, so the folder must exist
        // from the start.
        mkdir(work.c_str(), 0777);
        State().package.workFolder = work;
        block.resize(2048);
        // Neighbouring bytes differ: the block begins 5, 18, 31 and repeats only after 256 bytes.
        // A shifted or partly written block therefore does not compare equal.
        for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(k * 13 + 5);
        product.parameters = block;
        product.parameterAddress = 0x1000;
        State().linkType = LinkEthernet;
        State().backupParameters = true;
        // The image is kept so that the last step can compare it with the product's flash.
        image1 = AddTestRow(State(), 0, 1, "01", folder, 1500, 4);
        State().targetsSelected = 1;
    }
    // The stop request lives outside the fixture. Clearing it here keeps it from stopping the next
    // test's update, even when an assertion ended this one early.
    ~KeptParameterBlockTest() override { ClearStopRequest(); }

    // Sets one fault and must run before the update. ClearFaults takes it back.
    void Arrange(FailurePoint point)
    {
        switch (point) {
        case FailurePoint::None: break;
        // XOR with a non-zero value always changes the check value, whatever the row held.
        case FailurePoint::BadCheckValue: State().package.targets[0].checkValue ^= 0x5A; break;
        case FailurePoint::ErrorToL: product.faults["L 01"].errorCode = 0xE8; break;
        case FailurePoint::FailedBlock: product.faults["P 01"].errorCode = 0xEC; break;
        case FailurePoint::FailedCheck: product.checkOverride[1] = 0x1234; break;
        case FailurePoint::FailedRestore: product.faults["D 01"].errorCode = 0xEE; break;
        case FailurePoint::StopDuringBlocks:
            product.onEvent = [](const std::string& event) {
                // The stop is requested from inside the event of the first block, so it falls
                // while that block is under way.
                if (event == "P 01 ph1") RequestStop(SIGTERM);
            };
            break;
        }
    }

    // The caller must have filled savedCheckValue before Arrange. Otherwise the row gets the
    // initial 0 as its check value and the next update fails for that reason.
    void ClearFaults()
    {
        product.faults.clear();
        product.checkOverride.clear();
        // Without this the next run would request a stop again at its first block.
        product.onEvent = nullptr;
        ClearStopRequest();
        State().package.targets[0].checkValue = savedCheckValue;
    }

    // Mark and block are looked up separately, so a run that leaves just one of them behind is
    // noticed.
    bool MarkExists() const { return fs::exists(work + "/parameter.pending"); }
    bool BlockExists() const { return fs::exists(work + "/parameter.bin"); }

    std::string work;
    std::vector<uint8_t> block;
    std::vector<uint8_t> image1;
    uint32_t savedCheckValue = 0;
};

class FailurePointTest : public KeptParameterBlockTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailurePointTest, KeptOnlyOnceTheAreaIsAcceptedAndGivenBackByRestore)
{
    const FailureCase& c = GetParam();
    // Saved before Arrange, which may alter the value in the row.
    savedCheckValue = State().package.targets[0].checkValue;
    Arrange(c.point);
    controller.RunUpdate();
    ASSERT_THAT(controller.results, ElementsAre(ResultFailed));
    EXPECT_EQ(MarkExists(), c.keptAfterwards);
    EXPECT_EQ(BlockExists(), c.keptAfterwards);
    // The failure's box says where the block is (a stopped run's own box says it already).
    ASSERT_EQ(controller.resultTexts.size(), 1u);
    // The text has to name both the file and the command that brings it back; one without the
    // other does not count.
    const bool mentioned = controller.resultTexts[0].find(work + "/parameter.bin") != std::string::npos &&
                           controller.resultTexts[0].find("restore-parameters") != std::string::npos;
    EXPECT_EQ(mentioned, c.keptAfterwards && c.point != FailurePoint::StopDuringBlocks) << controller.resultTexts[0];
    // From here on the product behaves, so a refusal below can only come from the kept block.
    ClearFaults();
    if (!c.keptAfterwards) {
        // Nothing at risk: the next run goes ahead.
        controller.results.clear();
        controller.RunUpdate();
        EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
        // The run that now succeeds must also leave the product's parameters as they were.
        EXPECT_EQ(product.parameters, block);
        return;
    }

    KeptBlock kept;
    ASSERT_EQ(FindKeptBlock(work, kept), 1);
    // The assertion comes before the fields are read, and prints the parser's own message if it
    // fails.
    ASSERT_TRUE(kept.markParsed) << kept.markError;
    EXPECT_EQ(kept.mark.startAddress, 0x1000u);
    // The end address is inclusive: 0x1000 + 2048 - 1 = 0x17FF.
    EXPECT_EQ(kept.mark.endAddress, 0x17FFu);
    EXPECT_EQ(kept.mark.size, 2048u);
    EXPECT_EQ(kept.mark.checksum, BlockChecksum(block.data(), uint32_t(block.size())));
    EXPECT_EQ(kept.mark.link, "ethernet");
    EXPECT_EQ(kept.mark.source, "127.0.0.2:5000");
    EXPECT_EQ(kept.mark.modelCode, "0009");
    EXPECT_EQ(kept.mark.infoSlots, 3u);
    EXPECT_FALSE(kept.mark.time.empty());
    // The file must hold the bytes read before the failure, not what the product has now.
    EXPECT_EQ(ReadFile(kept.blockPath), block);

    // Every later run, whatever its options, stops before it sends anything.
    struct Options {
        bool backup;
        bool skipSame;
    };
    // Neither turning the backup off nor skipping equal versions may get a run past the kept
    // block.
    for (Options o : {Options{true, false}, Options{false, false}, Options{false, true}}) {
        SCOPED_TRACE(std::string("backup ") + (o.backup ? "on" : "off") + ", skip same " + (o.skipSame ? "on" : "off"));
        State().backupParameters = o.backup;
        State().skipSameVersion = o.skipSame;
        // Events, results and alerts are cleared on each pass, so the counts below belong to one
        // run.
        product.events.clear();
        controller.results.clear();
        controller.errorAlerts.clear();
        controller.RunUpdate();
        // No event at all means that the refusal comes before the link is even opened.
        EXPECT_THAT(product.events, IsEmpty());
        EXPECT_THAT(controller.results, ElementsAre(ResultFailed));
        EXPECT_TRUE(controller.KeptBlockRefused());
        ASSERT_EQ(controller.errorAlerts.size(), 1u);
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr(kept.blockPath));
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("restore-parameters"));
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("discard-parameters"));
    }

    // The way out: written back, checked, and nothing left behind.
    State().backupParameters = true;
    State().skipSameVersion = false;
    ASSERT_EQ(controller.RestoreKeptParameters(), 1);
    // The block is compared in the product itself; the files may go only once it is back there.
    EXPECT_EQ(product.parameters, block);
    EXPECT_FALSE(MarkExists());
    EXPECT_FALSE(BlockExists());

    // The next backup run completes and the product keeps its settings.
    controller.results.clear();
    controller.RunUpdate();
    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
    EXPECT_FALSE(controller.KeptBlockRefused());
    EXPECT_EQ(product.parameters, block);
    // Shows that the run wrote the image and did not merely pass over the target.
    EXPECT_EQ(product.FlashBytes(1, 0, uint32_t(image1.size())), image1);
    EXPECT_FALSE(MarkExists());
    EXPECT_FALSE(BlockExists());
}

// The dividing line is the product's acceptance of the area. A wrong check value or an error to
// "L" comes before it, so nothing is at risk and nothing is kept. A failure in the blocks, the
// check or the restore comes after it, and so does a stop during the blocks.
INSTANTIATE_TEST_SUITE_P(
    Target01Row, FailurePointTest,
    ::testing::Values(FailureCase{"BadCheckValue", FailurePoint::BadCheckValue, false},
                      FailureCase{"ErrorToL", FailurePoint::ErrorToL, false},
                      FailureCase{"FailedBlock", FailurePoint::FailedBlock, true},
                      FailureCase{"FailedCheck", FailurePoint::FailedCheck, true},
                      FailureCase{"FailedRestore", FailurePoint::FailedRestore, true},
                      FailureCase{"StopDuringBlocks", FailurePoint::StopDuringBlocks, true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(KeptParameterBlockTest, StoppedRunSaysWhatItWasDoingAndSendsNoFurtherFrame)
{
    // Only the stop is set up here, with no product fault, so the empty error list below is a fair
    // test.
    product.onEvent = [](const std::string& event) {
        if (event == "P 01 ph1") RequestStop(SIGTERM);
    };
    controller.RunUpdate();
    EXPECT_THAT(controller.results, ElementsAre(ResultFailed));
    // The block in flight was answered; no frame followed it.
    ASSERT_FALSE(product.events.empty());
    EXPECT_EQ(product.events.back(), "P 01 ph1");
    EXPECT_THAT(controller.errors, IsEmpty());  // a stop is no failure of the product
    ASSERT_FALSE(controller.errorAlerts.empty());
    EXPECT_THAT(controller.errorAlerts[0], HasSubstr("Interrupted"));
    // The next update would be refused: the way on is the restore.
    EXPECT_THAT(controller.errorAlerts[0], HasSubstr("restore-parameters"));
    EXPECT_THAT(controller.errorAlerts[0], Not(HasSubstr("run the update again")));
    // The stop is told once; no further alert about the same run may follow.
    EXPECT_EQ(controller.errorAlerts.size(), 1u);
    EXPECT_TRUE(MarkExists());
}

TEST_F(KeptParameterBlockTest, RestoreRefusesAnotherModel)
{
    // An error to "D" makes the write-back fail, which leaves the block kept and the product
    // without its own parameters.
    product.faults["D 01"].errorCode = 0xEE;
    controller.RunUpdate();
    ASSERT_TRUE(MarkExists());
    product.faults.clear();
    // Records what the product holds after the failure, to show that the refused restore changed
    // nothing.
    const auto lost = product.parameters;
    // The mark was written with model 0009. The message shows the code in hexadecimal, so 0x0042
    // reads M0042.
    product.modelCode = 0x0042;
    product.events.clear();
    EXPECT_EQ(controller.RestoreKeptParameters(), 0);
    // Other traffic is allowed, since the product has to be asked for its model. The "L" for the
    // parameter area must not be sent.
    EXPECT_EQ(product.CountEvents("L 01 k2"), 0u);
    EXPECT_EQ(product.parameters, lost);
    ASSERT_FALSE(controller.errorAlerts.empty());
    EXPECT_THAT(controller.errorAlerts.back(), HasSubstr("M0042"));
    EXPECT_THAT(controller.errorAlerts.back(), HasSubstr("M0009"));
    EXPECT_TRUE(MarkExists());
    EXPECT_TRUE(BlockExists());
}

// The product gives no serial number: a block goes back only over the link
// and to the address it came from, unless the operator says it is the same unit.
struct RestoreLinkCase {
    const char* name;
    int linkType;
    std::array<uint8_t, 4> ip;
    // With -1 the test selects index 8, which makes portDevice the chosen port.
    int comPort;              // -1: none
    const char* portDevice;   // a Port list entry given by its path, relative to the test folder
    // Passed to the restore as the operator's word that the other link leads to the same unit.
    bool toAnotherLink;
    bool restored;
    const char* namedNow;     // what the refusal says of the link chosen now
};

class RestoreLinkTest : public KeptParameterBlockTest, public ::testing::WithParamInterface<RestoreLinkCase> {};

TEST_P(RestoreLinkTest, GoesBackOnlyWhereItWasReadUnlessTheOperatorSaysSo)
{
    const RestoreLinkCase& c = GetParam();
    // Read over COM2, whose device is a link to the port's file.
    const std::string device = folder + "/ttyS1";
    // The file stands in for a device, so that the links made to it have something to resolve to.
    std::ofstream(device).put('\n');
    fs::create_symlink(device, folder + "/by-id-port");
    // Gives COM2, which is port index 1, the test's own path. The mark will name this device.
    setenv("KESTRUNE_COM2", device.c_str(), 1);
    setenv("KESTRUNE_COM3", (folder + "/ttyS2").c_str(), 1);
    State().linkType = LinkRS232C;
    State().comPortIndex = 1;
    product.faults["D 01"].errorCode = 0xEE;
    controller.RunUpdate();
    ASSERT_TRUE(MarkExists());
    product.faults.clear();
    const auto lost = product.parameters;

    State().linkType = c.linkType;
    State().ipOctets = c.ip;
    // Index 8 selects the port by its path, and the path is left empty when the case names none.
    State().comPortIndex = c.comPort >= 0 ? c.comPort : 8;
    State().comPortDevice = c.portDevice ? folder + "/" + c.portDevice : "";
    product.events.clear();
    // The failed update may have left alerts of its own, and the refusal is expected to be the
    // only one.
    controller.errorAlerts.clear();
    EXPECT_EQ(controller.RestoreKeptParameters(c.toAnotherLink), c.restored ? 1 : 0);
    if (c.restored) {
        EXPECT_EQ(product.parameters, block);
        EXPECT_FALSE(MarkExists());
    } else {
        // The link is compared before anything is opened, so a wrong unit never sees a frame.
        EXPECT_THAT(product.events, IsEmpty());
        EXPECT_EQ(product.parameters, lost);
        EXPECT_TRUE(MarkExists());
        ASSERT_EQ(controller.errorAlerts.size(), 1u);
        // The refusal names where the block came from, the link chosen now and the option that
        // overrides the check.
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("rs232c COM2 (" + device + ")"));
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr(c.namedNow));
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("--to-another-link"));
    }
    // The environment belongs to the whole process, so a setting left behind would reach later
    // tests.
    unsetenv("KESTRUNE_COM2");
    unsetenv("KESTRUNE_COM3");
}

// The path "by-id-port" is a link to COM2's own device and is accepted without the override. COM3
// and Ethernet are refused until the operator says it is the same unit; the last two cases repeat
// them with that word given.
INSTANTIATE_TEST_SUITE_P(
    ChosenLink, RestoreLinkTest,
    ::testing::Values(
        RestoreLinkCase{"SamePort", LinkRS232C, {}, 1, nullptr, false, true, ""},
        RestoreLinkCase{"SameDeviceByItsLink", LinkRS232C, {}, -1, "by-id-port", false, true, ""},
        RestoreLinkCase{"AnotherPort", LinkRS232C, {}, 2, nullptr, false, false, "rs232c COM3 ("},
        RestoreLinkCase{"Ethernet", LinkEthernet, {127, 0, 0, 2}, 1, nullptr, false, false, "ethernet 127.0.0.2:"},
        RestoreLinkCase{"AnotherPortSaidToBeTheSameUnit", LinkRS232C, {}, 2, nullptr, true, true, ""},
        RestoreLinkCase{"EthernetSaidToBeTheSameUnit", LinkEthernet, {127, 0, 0, 2}, 1, nullptr, true, true, ""}),
    [](const ::testing::TestParamInfo<RestoreLinkCase>& param) { return std::string(param.param.name); });

// COM2 names a link (as a udev alias does) to unit A's port when the block is
// read; afterwards the link may lead to unit B's. The block belongs to the
// device the link led to then, whatever name reaches it now.
struct ThroughALinkCase {
    const char* name;
    // Repoints the COM2 alias from unit A to unit B between the failed update and the restore.
    bool linkMovedToB;
    const char* chosenDevice;  // the Port entry given by its path in the test folder; nullptr: COM2
    bool olderMark;            // the mark recorded no device identity, as earlier versions wrote it
    bool restored;
};

class RestoreThroughALinkTest : public KeptParameterBlockTest,
                                public ::testing::WithParamInterface<ThroughALinkCase> {};

TEST_P(RestoreThroughALinkTest, TheBlockGoesToTheDeviceItWasReadFrom)
{
    const ThroughALinkCase& c = GetParam();
    const std::string unitA = folder + "/pts-a", unitB = folder + "/pts-b", alias = folder + "/com2-alias";
    std::ofstream(unitA).put('\n');
    std::ofstream(unitB).put('\n');
    fs::create_symlink(unitA, alias);
    // A second way to unit A that does not go through the alias.
    fs::create_symlink(unitA, folder + "/another-link-to-a");
    // COM2 is set to the alias and not to unit A, so the name stays the same when the link moves.
    setenv("KESTRUNE_COM2", alias.c_str(), 1);
    State().linkType = LinkRS232C;
    State().comPortIndex = 1;
    product.faults["D 01"].errorCode = 0xEE;
    controller.RunUpdate();
    ASSERT_TRUE(MarkExists());
    product.faults.clear();
    const auto lost = product.parameters;
    // Drops each line that begins with "device_" and keeps the others, which leaves a mark that
    // knows only the port's name.
    if (c.olderMark) {
        std::ifstream in(work + "/parameter.pending");
        std::string line, older;
        while (std::getline(in, line))
            if (line.rfind("device_", 0) != 0) older += line + "\n";
        in.close();
        std::ofstream(work + "/parameter.pending", std::ios::trunc) << older;
    }

    if (c.linkMovedToB) {
        // The old link must go first, because create_symlink fails on a name that exists.
        fs::remove(alias);
        fs::create_symlink(unitB, alias);
    }
    // Without a chosen device the restore goes over COM2 again, by the same name as before.
    State().comPortIndex = c.chosenDevice ? 8 : 1;
    State().comPortDevice = c.chosenDevice ? folder + "/" + c.chosenDevice : "";
    product.events.clear();
    controller.errorAlerts.clear();
    EXPECT_EQ(controller.RestoreKeptParameters(), c.restored ? 1 : 0);
    bool toldOfTheOlderMark = false;
    for (const auto& p : controller.progress) toldOfTheOlderMark |= p.text.find("earlier version") != std::string::npos;
    // The notice must appear for an older mark and must be absent for a current one.
    EXPECT_EQ(toldOfTheOlderMark, c.olderMark);
    if (c.restored) {
        EXPECT_EQ(product.parameters, block);
        EXPECT_FALSE(MarkExists());
    } else {
        // The name still matches, so only the recorded device can have led to this refusal.
        EXPECT_THAT(product.events, IsEmpty());
        EXPECT_EQ(product.parameters, lost);
        EXPECT_TRUE(MarkExists());
        ASSERT_EQ(controller.errorAlerts.size(), 1u);
        // Both what the name led to then and what it leads to now.
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("rs232c COM2 (" + alias + " -> " + unitA + ")"));
        EXPECT_THAT(controller.errorAlerts[0], HasSubstr("now is rs232c COM2 (" + alias + " -> " + unitB + ")"));
    }
    unsetenv("KESTRUNE_COM2");
}

// Once the alias leads to B, restoring over COM2 is refused, while A's own path or another link to
// A is accepted. With the alias unmoved the name does lead to A. The older mark is tried only with
// the alias in place, since it has no device to compare.
INSTANTIATE_TEST_SUITE_P(
    Alias, RestoreThroughALinkTest,
    ::testing::Values(ThroughALinkCase{"SameNameNowAnotherUnit", true, nullptr, false, false},
                      ThroughALinkCase{"TheUnitByItsDevice", true, "pts-a", false, true},
                      ThroughALinkCase{"TheUnitByAnotherLink", true, "another-link-to-a", false, true},
                      ThroughALinkCase{"TheUnitByTheSameName", false, nullptr, false, true},
                      // What an older mark allows: the name, as before, and the operator is told.
                      ThroughALinkCase{"OlderMarkGoesByTheName", false, nullptr, true, true}),
    [](const ::testing::TestParamInfo<ThroughALinkCase>& param) { return std::string(param.param.name); });

TEST_F(KeptParameterBlockTest, RestoreOverEthernetGoesOnlyToTheAddressItWasReadFrom)
{
    product.faults["D 01"].errorCode = 0xEE;
    controller.RunUpdate();
    ASSERT_TRUE(MarkExists());
    product.faults.clear();
    // Only the last part of the address differs, which is enough to refuse.
    State().ipOctets = {127, 0, 0, 3};
    product.events.clear();
    EXPECT_EQ(controller.RestoreKeptParameters(), 0);
    EXPECT_THAT(product.events, IsEmpty());
    EXPECT_THAT(controller.errorAlerts.back(), HasSubstr("ethernet 127.0.0.2:5000"));
    EXPECT_THAT(controller.errorAlerts.back(), HasSubstr("ethernet 127.0.0.3:5000"));
    // Returns a text when the chosen link is not the block's own and an empty one when it is, so
    // it can be asked without starting a restore.
    EXPECT_NE(controller.KeptBlockElsewhere(), "");
    // Only the address counts; the frame port is a setting, not the unit.
    State().ipOctets = {127, 0, 0, 2};
    EXPECT_EQ(controller.KeptBlockElsewhere(), "");
}

TEST_F(KeptParameterBlockTest, RestoreRefusesABlockThatDoesNotMatchItsMark)
{
    product.faults["D 01"].errorCode = 0xEE;
    controller.RunUpdate();
    product.faults.clear();
    {
        // Opened for reading and writing, the file is not truncated: it keeps its 2048 bytes and
        // only the content is wrong. The inner braces close it, so the change is on disk before
        // the restore reads it.
        std::fstream file(work + "/parameter.bin", std::ios::in | std::ios::out | std::ios::binary);
        // The byte at offset 100 was 100 * 13 + 5 = 1305, which is 25 in eight bits, so writing 0
        // really changes it.
        file.seekp(100);
        file.put('\x00');
    }
    product.events.clear();
    EXPECT_EQ(controller.RestoreKeptParameters(), 0);
    EXPECT_THAT(product.events, IsEmpty());
    EXPECT_THAT(controller.errorAlerts.back(), HasSubstr("CRC-32"));
    // The mark stays, so the refused block goes on holding back later updates.
    EXPECT_TRUE(MarkExists());
}

TEST_F(KeptParameterBlockTest, MarkThatDoesNotParseIsReportedAndCanBeMovedAside)
{
    {
        std::ofstream(work + "/parameter.bin", std::ios::binary) << "settings";
        // The start is valid and the end is not, so the message has to name the field that failed.
        std::ofstream(work + "/parameter.pending", std::ios::binary) << "start=0x1000\nend=banana\n";
    }
    controller.RunUpdate();
    // A mark that cannot be read still counts as a block at risk, and the update stops before it
    // opens the link.
    EXPECT_THAT(product.events, IsEmpty());
    ASSERT_EQ(controller.errorAlerts.size(), 1u);
    EXPECT_THAT(controller.errorAlerts[0], HasSubstr("does not parse"));
    EXPECT_THAT(controller.errorAlerts[0], HasSubstr("end"));

    EXPECT_EQ(controller.RestoreKeptParameters(), 0);
    EXPECT_THAT(product.events, IsEmpty());

    // Discarding does not need the mark to parse, so it remains the way out when restoring is
    // impossible.
    ASSERT_EQ(controller.DiscardKeptParameters(), 1);
    EXPECT_FALSE(MarkExists());
    EXPECT_FALSE(BlockExists());
    // Moved, never deleted: into Kept/YYYYMMDD-HHMMSS beside the work folder.
    std::vector<fs::path> moved;
    for (const auto& entry : fs::directory_iterator(folder + "/Kept")) moved.push_back(entry.path());
    ASSERT_EQ(moved.size(), 1u);
    // The name depends on the time of the run, so only its length of 15 characters is compared.
    EXPECT_EQ(moved[0].filename().string().size(), std::string("YYYYMMDD-HHMMSS").size());
    EXPECT_EQ(ReadFile((moved[0] / "parameter.bin").string()), std::vector<uint8_t>({'s', 'e', 't', 't', 'i', 'n', 'g', 's'}));
    EXPECT_TRUE(fs::exists(moved[0] / "parameter.pending"));

    // A second block moved aside in the same second gets a folder of its own.
    std::ofstream(work + "/parameter.pending", std::ios::binary) << "x=1\n";
    ASSERT_EQ(controller.DiscardKeptParameters(), 1);
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(folder + "/Kept")) folders += entry.is_directory() ? 1 : 0;
    // Two folders show that the second move did not go into the first one's folder, even within
    // the same second.
    EXPECT_EQ(folders, 2u);

    controller.results.clear();
    controller.RunUpdate();
    // With the mark gone nothing holds the update back.
    EXPECT_THAT(controller.results, ElementsAre(ResultCompleted));
}

TEST(KeptBlockMarkTest, ParsesWhatItWritesAndNamesWhatIsWrong)
{
    KeptBlockMark mark;
    mark.startAddress = 0x00FF0000;
    // Fits the size: 0x00FF0000 + 2048 - 1 = 0x00FF07FF.
    mark.endAddress = 0x00FF07FF;
    mark.size = 2048;
    mark.checksum = 0xCAFEBABE;
    mark.link = "rs232c";
    mark.source = "COM3";
    mark.modelCode = "0009";
    mark.time = "2024-05-06 07:08:09";
    mark.infoSlots = 5;
    mark.connectBaud = 2;
    KeptBlockMark back;
    std::string error;
    ASSERT_EQ(ParseKeptBlockMark(FormatKeptBlockMark(mark), back, error), 1) << error;
    // Comparing the two texts covers each field that the format writes, without naming them one by
    // one.
    EXPECT_EQ(FormatKeptBlockMark(back), FormatKeptBlockMark(mark));

    struct Bad {
        std::string text;
        const char* named;
    };
    const std::string good = FormatKeptBlockMark(mark);
    // Each text has one defect, and the message must name it. The appended start and end take the
    // place of the valid ones above them, and 0x0 lies before 0x1. The replacements work on
    // copies, so "good" stays intact. A size of -5 must be refused and not wrap round to a large
    // unsigned number.
    for (const Bad& bad : {Bad{"", "no start"}, Bad{"garbage\n", "line 1"},
                           Bad{good + "start=0x1\nend=0x0\n", "before start"},
                           Bad{std::string(good).replace(good.find("rs232c"), 6, "usb"), "link"},
                           Bad{std::string(good).replace(good.find("size=2048"), 9, "size=-5"), "size"}}) {
        SCOPED_TRACE(bad.text);
        EXPECT_EQ(ParseKeptBlockMark(bad.text, back, error), 0);
        EXPECT_THAT(error, HasSubstr(bad.named));
    }
}

}  // namespace

namespace {

// The kept block's mark says where the block came from as the operator chose it.
TEST(FrameChannelText, NamesTheChosenPortOrAddress)
{
    ControllerState state;
    state.comPortIndex = 2;
    // The index counts from zero while the name counts from one, so index 2 is COM3.
    EXPECT_EQ(FrameChannelText(state, LinkSerial), "COM3");
    state.comPortIndex = 8;  // an entry past COM8: a port given by its path
    state.comPortDevice = "/dev/ttyUSB0";
    EXPECT_EQ(FrameChannelText(state, LinkSerial), "/dev/ttyUSB0");
    state.ipOctets = {192, 168, 0, 20};
    state.portText = "5000";
    // The serial choice is still set, so it is the link argument that decides between port and
    // address.
    EXPECT_EQ(FrameChannelText(state, LinkTcp), "192.168.0.20:5000");
}

}  // namespace
