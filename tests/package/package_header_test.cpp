/*
 * Builds small packages as text, spoils or varies a part of the header, and checks what the loader
 * reports and stores. PackageText holds the parts and Bytes lays them out: title line, tool line,
 * a 96-byte product line, a 160-byte table line for each image, 16-byte option lines up to HEADER
 * END, then the image bytes. Load writes that to a file and runs the loader on it, which fills
 * data and leaves its messages in owner. Both outlive a single Load, so a test that loads
 * repeatedly resets data between loads and clears the events when it goes on to compare messages.
 */
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "package/package_fixture.h"

namespace {

// One spoiled package and the report it must lead to: message is checked through HeaderFailure,
// where against the progress text shown ahead of the error.
struct HeaderCase {
    const char* name;
    // A function, not a finished string, so the package is built inside the loop, under the trace
    // that names the case.
    std::function<std::string()> bytes;
    const char* message;  // ReadPackageHeader's message
    const char* where;    // the line and the rule it breaks
};

PackageText Valid() { return PackageText{}; }

// The change is made to the parts before Bytes lays them out, so the lines still get their fixed
// lengths and an empty count still becomes the number of rows. A case that needs a wrong length
// therefore edits the finished bytes or builds the line itself.
PackageText With(const std::function<void(PackageText&)>& change)
{
    PackageText text;
    change(text);
    return text;
}

// cut is the number of bytes kept. With 40, the title and tool lines take 13 each and 14 bytes of
// the product line remain, which is the 14 in the expected text.
std::string HeaderOnly(const std::string& bytes, std::size_t cut) { return bytes.substr(0, cut); }

// Expected for a title line that cannot be read, for a tool line that is absent, and for a product
// line of wrong length or with a wrong fixed field.
const char* const UpdateInfo = "Reading error of update information!";
// Expected when the tool line is there but differs from the required text; a tool line that is
// absent gives UpdateInfo.
const char* const Format = "Format error of update file!";
const char* const FirmwareInfo = "Reading error of firmware information!";
const char* const TargetId = "Target ID error!";
// Only for an image count outside 1 to 20, so a bad count can be told from the other faults of the
// product line.
const char* const Composition = "The number error of firmware composition!";
const char* const OtherInfo = "Reading error of other information!";

// A package whose product line has the given length while everything around it stays valid, so the
// length is the only rule broken. length includes the LF: 95 means 94 columns and the LF.
std::string ProductLineOf(std::size_t length)
{
    PackageText text;
    std::string bytes = text.title + "\n" + text.tool + "\n";
    // Content is called directly here, without Bytes to turn the empty count into the number of
    // rows, so the count of 1 is put into the eight columns from offset 48 by hand. Without it the
    // case could break a second rule.
    bytes += FixedLine(text.product.Content().replace(48, 8, "00000001"), length, "\n");
    PackageText rest;
    std::string full = rest.Bytes();
    // Finds the third LF, the end of the valid product line, and steps past it. What follows is
    // the table, the options and the image, taken over unchanged.
    std::size_t afterProduct = full.find('\n', full.find('\n', full.find('\n') + 1) + 1) + 1;
    return bytes + full.substr(afterProduct);
}

class HeaderErrors : public PackageTest {};

// Runs the cases in the order in which the header is read, from the first line to the options.
// Each must give result 0, the reader's message followed by the loader's, the exact line and rule
// ahead of them, and "close" as the last event.
TEST_F(HeaderErrors, EachBrokenRuleGivesItsMessageThenTheLoaders)
{
    const std::string valid = Valid().Bytes();
    // The field values in the cases are hexadecimal text: a count of 00000015 is reported as 21
    // and a target ID of 15 likewise as 21, one above the limit of 20 in both.
    const HeaderCase cases[] = {
        {"empty file", [] { return std::string(); }, UpdateInfo, "line 1: the file ends before the title line"},
        {"title only", [] { return std::string("TITLE\n"); }, UpdateInfo, "line 2: the file ends before the tool line"},
        {"wrong tool line", [] { return With([](PackageText& t) { t.tool = "PKMAKE9 B008"; }).Bytes(); }, Format,
         "line 2: tool line is \"PKMAKE9 B008\", it must be \"PKMAKE9 B007\""},
        {"tool line with a blank before it",
         [] { return With([](PackageText& t) { t.tool = " PKMAKE9 B007"; }).Bytes(); }, Format,
         "line 2: tool line is \" PKMAKE9 B007\", it must be \"PKMAKE9 B007\""},
        {"product line 95 bytes", [] { return ProductLineOf(95); }, UpdateInfo,
         "line 3: the product line is 95 bytes long, it must be 96"},
        {"product line 97 bytes", [] { return ProductLineOf(97); }, UpdateInfo,
         "line 3: the product line is 97 bytes long, it must be 96"},
        {"file ends in the product line", [valid] { return HeaderOnly(valid, 40); }, UpdateInfo,
         "line 3: the file ends inside the product line, after 14 bytes"},
        {"format code", [] { return With([](PackageText& t) { t.product.format = "0002"; }).Bytes(); }, UpdateInfo,
         "line 3: format code is \"0002\", it must be \"0001\""},
        {"product class", [] { return With([](PackageText& t) { t.product.productClass = "amp"; }).Bytes(); },
         UpdateInfo, "line 3: product class is \"amp\", it must be \"AMP\""},
        {"model code", [] { return With([](PackageText& t) { t.product.modelCode = "0008"; }).Bytes(); }, UpdateInfo,
         "line 3: model code is \"0008\", it must be \"0009\""},
        {"model name", [] { return With([](PackageText& t) { t.product.modelName = "MDX770R"; }).Bytes(); }, UpdateInfo,
         "line 3: model name is \"MDX770R\", it must be \"MDX770RQ\""},
        {"revision", [] { return With([](PackageText& t) { t.product.revision = "00.02"; }).Bytes(); }, UpdateInfo,
         "line 3: package revision is \"00.02\", it must be \"00.01\""},
        {"package key", [] { return With([](PackageText& t) { t.product.key = Hex8(PackageKey ^ 1u); }).Bytes(); },
         UpdateInfo, "line 3: package key is 4B504C5B, this program takes 4B504C5A"},
        {"image count 0", [] { return With([](PackageText& t) { t.product.count = "00000000"; }).Bytes(); },
         Composition, "line 3: image count is 0, it must be 1 to 20"},
        {"image count 21", [] { return With([](PackageText& t) { t.product.count = "00000015"; }).Bytes(); },
         Composition, "line 3: image count is 21, it must be 1 to 20"},
        {"image count 0x100 keeps its low byte 0",
         [] { return With([](PackageText& t) { t.product.count = "00000100"; }).Bytes(); }, Composition,
         "line 3: image count is 0, it must be 1 to 20"},
        {"file ends before the table",
         [] {
             // The count promises two rows but the text has one. Options and images are emptied
             // and the text is cut after 282 bytes, the end of row 0, so the reader meets the end
             // of the file where row 1 should begin.
             return With([](PackageText& t) {
                        t.product.count = "00000002";
                        t.options.clear();
                        t.images.clear();
                    })
                 .Bytes()
                 .substr(0, 13 + 13 + 96 + 160);
         },
         FirmwareInfo, "line 5: the file ends before the table line of row 1"},
        {"table line 159 bytes",
         [] {
             // Takes one byte out of row 0: the row starts at offset 122, so offset 222 is its
             // column 100. The LF moves up by one and the line counts 159 bytes with it.
             std::string bytes = Valid().Bytes();
             return bytes.erase(13 + 13 + 96 + 100, 1);
         },
         FirmwareInfo, "line 4: the table line of row 0 is 159 bytes long, it must be 160"},
        {"target ID 00", [] { return With([](PackageText& t) { t.rows[0].id = "00"; }).Bytes(); }, TargetId,
         "line 4: target ID of row 0 is 0, it must be 1 to 20"},
        {"target ID 0x15", [] { return With([](PackageText& t) { t.rows[0].id = "15"; }).Bytes(); }, TargetId,
         "line 4: target ID of row 0 is 21, it must be 1 to 20"},
        {"option line 15 bytes",
         [] {
             // The options start at offset 282, so this removes a byte inside the first option
             // line and leaves 15 bytes with the LF.
             std::string bytes = Valid().Bytes();
             return bytes.erase(13 + 13 + 96 + 160 + 8, 1);
         },
         OtherInfo, "line 5: the option line is 15 bytes long, it must be 16"},
        {"file ends before HEADER END",
         [] {
             return With([](PackageText& t) {
                        t.options = {"MW:ON", "BP:ON"};
                        t.images.clear();
                    })
                 .Bytes();
         },
         OtherInfo, "line 7: the file ends before \"HEADER END\""},
        {"HEADER END in lower case",
         [] {
             return With([](PackageText& t) {
                        t.options = {"header end"};
                        t.images.clear();
                    })
                 .Bytes();
         },
         OtherInfo, "line 6: the file ends before \"HEADER END\""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows and header values of the case before must not be able to hide what this load leaves
        // unset.
        data = PackageData{};
        owner.events.clear();
        EXPECT_EQ(Load(c.bytes()), 0);
        EXPECT_EQ(owner.Errors(), HeaderFailure(c.message));
        // Just before the box, the line it found and the rule that line breaks.
        const auto box = std::find_if(owner.events.begin(), owner.events.end(),
                                      [](const std::string& e) { return e.rfind("error:", 0) == 0; });
        // Guards the step back to box - 1 below. It also fails when there are no events at all, as
        // begin and end are then equal.
        ASSERT_NE(box, owner.events.begin());
        EXPECT_EQ(*(box - 1), std::string("progress:Package header ") + c.where);
        ASSERT_FALSE(owner.events.empty());
        // The status window has to be closed after the error too, so "close" comes last on the
        // failing path as well.
        EXPECT_EQ(owner.events.back(), "close");
    }
}

// A line that needs more than 255 bytes is refused, not split: split at 255
// bytes, this title's tail would pass as the tool line.
TEST_F(HeaderErrors, OverlongLineIsRefusedNotSplit)
{
    PackageText text;
    // The title is 267 bytes before its LF. Since the tool line is left empty, the only "PKMAKE9
    // B007" in the file is the title's tail, and UpdateInfo instead of Format shows that the load
    // stopped at the title.
    text.title = std::string(255, 'T') + "PKMAKE9 B007";
    text.tool = "";
    EXPECT_EQ(Load(text.Bytes()), 0);
    EXPECT_EQ(owner.Errors(), HeaderFailure(UpdateInfo));

    // An overlong tool line is there, but it is not "PKMAKE9 B007".
    PackageText tool;
    // Starts with the right text and is 312 bytes long. The answer is Format, not UpdateInfo: the
    // line exists, but blanks after the required text do not make it match.
    tool.tool = "PKMAKE9 B007" + std::string(300, ' ');
    owner.events.clear();
    data = PackageData{};
    EXPECT_EQ(Load(tool.Bytes()), 0);
    EXPECT_EQ(owner.Errors(), HeaderFailure(Format));

    // 255 bytes with its LF is still a line.
    PackageText longest;
    // The longest line taken: 254 characters and the LF make 255 bytes. The stored title is the
    // 254 characters without the LF.
    longest.title = std::string(254, 'T');
    owner.events.clear();
    data = PackageData{};
    EXPECT_EQ(Load(longest.Bytes()), 1);
    EXPECT_EQ(data.header.titleLine, std::string(254, 'T'));

    PackageText option;
    // FixedLine keeps content that is longer than the line, so this option line really is 301
    // bytes. The limit holds in the option list too, with the message of that part.
    option.options = {std::string(300, 'X'), "HEADER END"};
    owner.events.clear();
    data = PackageData{};
    EXPECT_EQ(Load(option.Bytes()), 0);
    EXPECT_EQ(owner.Errors(), HeaderFailure(OtherInfo));
}

// The parameter is the line end that is put after every header line.
class HeaderLineEnds : public PackageTest, public ::testing::WithParamInterface<const char*> {};

// CR LF and LF alone both keep every line at its fixed length; the CR is a byte of the line.
TEST_P(HeaderLineEnds, LoadsWithTheLineEnd)
{
    // With CR LF the blank fill is one column shorter, so the product line is still 96 bytes. The
    // stored title and tool text must come out without the CR, and the image must still start at
    // the right byte after HEADER END.
    PackageText text;
    text.lineEnd = GetParam();
    text.options = {"MW:ON", "BP:ON", "PV:ON", "HEADER END"};
    ASSERT_EQ(Load(text.Bytes()), 1) << ::testing::PrintToString(owner.events);
    EXPECT_EQ(data.header.toolLine, "PKMAKE9 B007");
    EXPECT_EQ(data.header.titleLine, "TEST PACKAGE");
    EXPECT_EQ(data.header.multiSelectOption, 1);
    EXPECT_EQ(data.header.backupOption, 1);
    EXPECT_EQ(data.header.skipOption, 1);
    EXPECT_EQ(ReadFile(data.targets[0].imagePath), "abcd");
}

INSTANTIATE_TEST_SUITE_P(LfAndCrLf, HeaderLineEnds, ::testing::Values("\n", "\r\n"));

class HeaderValues : public PackageTest {};

TEST_F(HeaderValues, ProductAndTableFieldsAreStored)
{
    // Every field gets a value different from its default, or one that shows how it is narrowed,
    // so a field read from the wrong columns is noticed. The image stays "abcd", as 00200000 to
    // 00200003 is again 4 bytes.
    PackageText text;
    text.product.slots = "00000114";  // byte field: low 8 bits
    text.product.baud = "00000002";
    text.product.flags = "00000006";
    RowFields& row = text.rows[0];
    row.id = "0A";
    row.name = "SUB";
    row.version = "01.23";
    row.check = "CAFE0126";
    row.start = "00200000";
    row.end = "00200003";
    row.checkEnd = "00200FFF";
    row.area = "00001000";
    row.maxBaud = "00000003";
    row.kind = "00000002";
    // One number read in three ways: linkInfo keeps all 32 bits, linkMask is the lowest byte, 04,
    // and imageKind is the third byte from the right, 03.
    row.linkInfo = "AB030004";
    row.route = "0102";
    row.label = "Sub 1.23 release";
    ASSERT_EQ(Load(text.Bytes()), 1);

    EXPECT_EQ(data.header.modelCode, "0009");
    EXPECT_EQ(data.header.modelName, "MDX770RQ");
    EXPECT_EQ(data.header.packageRevision, "00.01");
    EXPECT_EQ(data.header.packageKey, PackageKey);
    EXPECT_EQ(data.header.imageCount, 1);
    EXPECT_EQ(data.header.infoSlotCount, 0x14);
    EXPECT_EQ(data.header.connectBaudIndex, 2);
    EXPECT_EQ(data.header.linkFlags, 6u);
    // Comes from the default option list, which has MW:ON and no BP line, so the backup option
    // stays 0.
    EXPECT_EQ(data.header.multiSelectOption, 1);
    EXPECT_EQ(data.header.backupOption, 0);

    const TargetEntry& entry = data.targets[0];
    EXPECT_EQ(entry.targetId, 10);
    EXPECT_EQ(data.RowOf(10), 0);
    EXPECT_EQ(entry.name, "SUB");
    EXPECT_EQ(entry.versionText, "01.23");
    EXPECT_EQ(entry.versionNumber, 0x0123);
    EXPECT_EQ(entry.checkValue, 0xCAFE0126u);
    EXPECT_EQ(entry.startAddress, 0x00200000u);
    EXPECT_EQ(entry.endAddress, 0x00200003u);
    EXPECT_EQ(entry.checkEndAddress, 0x00200FFFu);
    EXPECT_EQ(entry.areaSize, 0x1000u);
    EXPECT_EQ(entry.maxBaudIndex, 3);
    EXPECT_EQ(entry.checkKind, 2);
    EXPECT_EQ(entry.linkInfo, 0xAB030004u);
    EXPECT_EQ(entry.linkMask, 0x04);
    EXPECT_EQ(entry.imageKind, 0x03);
    EXPECT_EQ(entry.route, "0102");
    EXPECT_EQ(entry.versionLabel, "Sub 1.23 release");
    // A row beyond the image count keeps target ID 0, which marks it as empty.
    EXPECT_EQ(data.targets[1].targetId, 0);
}

TEST_F(HeaderValues, VersionNumberFromTheTwoEndsOfTheText)
{
    // The first two characters give the high byte and the last two the low byte, both as hex, so
    // the dot does not matter: 0A.0B gives 0A and 0B, hence 0x0A0B. Text that is not hex gives 0
    // and does not fail the load.
    const std::pair<const char*, uint16_t> cases[] = {
        {"01.23", 0x0123}, {"0123", 0x0123}, {"0A.0B", 0x0A0B}, {"FF.FF", 0xFFFF}, {"xx.yy", 0}};
    for (const auto& [version, number] : cases) {
        PackageText text;
        text.rows[0].version = version;
        data = PackageData{};
        ASSERT_EQ(Load(text.Bytes()), 1) << version;
        EXPECT_EQ(data.targets[0].versionNumber, number) << version;
    }
}

TEST_F(HeaderValues, ImageCountKeepsOnlyItsLowByte)
{
    PackageText text;
    // 0x114 keeps 0x14, which is 20, the highest count allowed. The count is set by hand because
    // an empty one would be written as the plain number of rows.
    text.product.count = "00000114";
    text.rows.clear();
    text.images.clear();
    for (int id = 1; id <= 20; ++id) {
        RowFields row;
        char hex[4];
        // IDs are written in hex, 01 to 14, and two digits with the closing null fit the buffer.
        std::snprintf(hex, sizeof hex, "%02X", id);
        row.id = hex;
        text.rows.push_back(row);
        // The third letter differs in each image, so a file holding a neighbour's bytes is
        // noticed. ID 20 gives 'A' + 20 = 'U', the "abUd" expected of row 19 below.
        text.images.push_back("ab" + std::string(1, char('A' + id)) + "d");
    }
    ASSERT_EQ(Load(text.Bytes()), 1) << ::testing::PrintToString(owner.Errors());
    EXPECT_EQ(data.header.imageCount, 20);
    for (int id = 1; id <= 20; ++id) EXPECT_EQ(data.RowOf(id), id - 1);
    EXPECT_EQ(ReadFile(data.targets[19].imagePath), "abUd");
}

TEST_F(HeaderValues, OptionLinesAreMatchedExactly)
{
    struct OptionCase {
        std::vector<std::string> lines;
        int multiSelect, backup, skip;
    };
    const OptionCase cases[] = {
        {{"MW:ON", "BP:ON", "PV:ON"}, 1, 1, 1}, {{"MW: ON"}, 0, 0, 0},
        {{"MW:ONX", "BP:on"}, 0, 0, 0},         {{"MW:ON", "MW:OFF"}, 0, 0, 0},       // a later line overrides
        {{"PV:OFF", "PV:ON"}, 0, 0, 1},         {{"XX:ON", "COMMENT", ""}, 0, 0, 0},  // anything else is ignored
    };
    for (const OptionCase& c : cases) {
        PackageText text;
        text.options = c.lines;
        // The terminator is added here so that the cases list only the options under test. A load
        // result of 1 also shows that an unknown or blank option line is no error.
        text.options.push_back("HEADER END");
        data = PackageData{};
        ASSERT_EQ(Load(text.Bytes()), 1) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(data.header.multiSelectOption, c.multiSelect) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(data.header.backupOption, c.backup) << ::testing::PrintToString(c.lines);
        EXPECT_EQ(data.header.skipOption, c.skip) << ::testing::PrintToString(c.lines);
    }
}

TEST_F(HeaderValues, RowsBeforeATargetIdErrorStayAndTheBadRowIsEmpty)
{
    PackageText text;
    text.rows.push_back(RowFields{});
    text.rows[0].id = "07";
    // Hex 15 is 21, one above the highest target ID. Row 1 is refused as a whole: its slot keeps
    // ID 0 and 21 maps to NoRow, while row 0 has already been stored and mapped.
    text.rows[1].id = "15";
    EXPECT_EQ(Load(text.Bytes()), 0);
    EXPECT_EQ(owner.Errors(), HeaderFailure(TargetId));
    EXPECT_EQ(data.targets[0].targetId, 7);
    EXPECT_EQ(data.RowOf(7), 0);
    EXPECT_EQ(data.targets[1].targetId, 0);
    EXPECT_EQ(data.RowOf(21), NoRow);
}

TEST_F(HeaderValues, SameTargetIdTwiceMapsToTheLaterRow)
{
    PackageText text;
    // Both rows carry the default ID 01. Neither is dropped from targets; only the lookup by ID
    // changes, so code that goes through RowOf reaches the second row alone.
    text.rows = {RowFields{}, RowFields{}};
    text.rows[1].name = "SECOND";
    text.images = {"abcd", "efgh"};
    ASSERT_EQ(Load(text.Bytes()), 1);
    EXPECT_EQ(data.RowOf(1), 1);
    EXPECT_EQ(data.targets[0].targetId, 1);
    EXPECT_EQ(data.targets[1].name, "SECOND");
}

}  // namespace
