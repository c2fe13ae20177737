// The history's reports as an engineer's terminal and spreadsheet take them:
// tables that fit the terminal and keep their columns apart whatever the
// texts (Japanese names, long versions), no escape sequence from a package's
// name reaching the terminal, CSV that reads back field for field and never
// as a formula.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/history/history_report.h"
#include "app/history/history_summary.h"
#include "app/history/history_text.h"
#include "history_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Renders run records held in memory as tables, detail text, summaries and CSV, and checks the
// text that comes out; no database is opened. SampleRun or JapaneseRun supplies a record, a test
// changes the fields it is about, and the result is cut up again for checking. Lines splits
// terminal text at each newline and drops whatever follows the last one. CSV goes through
// ParsedCsv, and ColumnOf then finds a field by its header name, so the tests do not depend on the
// order of the columns.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// RFC 4180 read back: records of fields.
std::vector<std::vector<std::string>> ParsedCsv(const std::string& csv)
{
    // Starts with one record of one empty field, so records.back().back() exists from the first
    // character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, and ++i steps over the second: "a""b"
            // reads as a"b. A single quote ends the quoted part.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') records.back().back() += csv[++i];
            else if (c == '"') quoted = false;
            else records.back().back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            // Only CR and LF together end a record. Either of them alone, or both inside quotes,
            // stays part of the field.
            ++i;
            records.emplace_back(1);
        } else {
            records.back().back() += c;
        }
    }
    // The line end after the last record has opened one more with a single empty field, which is
    // no record. A last record without a line end is kept.
    if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
    return records;
}

// The name has to be in the header: for one that is missing the result is header.size(), one past
// the last field.
size_t ColumnOf(const std::vector<std::string>& header, const std::string& name)
{
    return size_t(std::find(header.begin(), header.end(), name) - header.begin());
}

// Built as a failed run so that the failed target, step and code are filled in, then given long
// and wide texts. The two characters of 試験 are six bytes in UTF-8 but take four columns, so a
// layout that counts bytes comes out crooked.
RunRecord JapaneseRun()
{
    RunRecord run = SampleRun("jp01", "2026-12-18T06:00:00.000Z", "failed");
    run.id = 412;
    run.command = "restore-parameters";
    run.outcome = "communication-error";
    run.packageFile = "KPLZ_MDX770RQ_R0039_試験.bin";
    run.targets[0].name = "試験";
    run.targets[0].versionBefore = "01.03";
    run.targets[0].versionWritten = "01.04 (build 0039)";
    return run;
}

TEST(HistoryReport, TableFitsEightyColumnsAndKeepsEveryField)
{
    RunRecord second = SampleRun("aa02", "2026-12-18T07:00:00.000Z", "completed");
    second.id = 413;
    const std::string table = RunTable({JapaneseRun(), second}, 80);
    // The width is measured in display columns; line.size() would count the Japanese name too
    // long.
    for (const std::string& line : Lines(table)) EXPECT_LE(DisplayColumns(line), 80u) << line;
    EXPECT_THAT(table, HasSubstr("KPLZ_MDX770RQ_R0039_試験.bin 00.01"));
    EXPECT_THAT(table, HasSubstr("02 SUB, Update of target, E8"));
    // Two long cells side by side still have two spaces between them.
    EXPECT_THAT(table, HasSubstr("restore-parameters  communication-error"));
    // A wide terminal has each run on one line.
    const std::vector<std::string> wide = Lines(RunTable({JapaneseRun(), second}, 200));
    // The header and one line for each of the two runs; at 80 columns a run may take more.
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_THAT(wide[1], HasSubstr("  02 SUB, Update of target, E8"));
}

TEST(HistoryReport, ShowKeepsColumnsApartWhateverTheirTexts)
{
    const std::vector<std::string> lines = Lines(RunDetailText(JapaneseRun(), 200));
    // rfind with position 0 matches only at the start of the line, so TARGET elsewhere in a line
    // is not taken for the header.
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("TARGET", 0) == 0; });
    ASSERT_NE(header, lines.end());
    const std::string& row = *(header + 1);
    EXPECT_THAT(row, HasSubstr("01.04 (build 0039)  written"));
    // The Japanese name takes two columns a character: the next column starts where the header's does.
    EXPECT_EQ(DisplayColumns(row.substr(0, row.find("01.03"))), header->find("BEFORE"));
}

TEST(HistoryReport, NoControlCharacterReachesTheTerminal)
{
    RunRecord run = SampleRun("esc1", "2026-12-18T06:00:00.000Z", "failed");
    // Sequences that set a window title and clear the screen, then U+009B, a one-character
    // sequence start, in its two UTF-8 bytes. The literal is split because \x9b would otherwise
    // take the 6 as another hex digit.
    run.packageFile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b" "6n.bin";
    run.errorText = "first\nsecond\r";
    run.targets[0].name = "\x1b[31mRED";
    for (const std::string& text :
         {RunTable({run}), RunDetailText(run), SummaryText(SummarizeRuns({run}, SummaryGroup::Error))}) {
        for (const std::string& line : Lines(text))
            for (const char c : line) {
                // char may be signed, and the bytes of UTF-8 text would then be negative and fail
                // the comparison. Lines has removed the newlines, so a byte below 0x20 here came
                // from a record.
                const unsigned char byte = static_cast<unsigned char>(c);
                EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << int(byte) << " in " << line;
            }
        // Both bytes of U+009B are above 0x7F and pass the loop, so the pair is looked for by
        // itself.
        EXPECT_THAT(text, Not(HasSubstr("\xc2\x9b")));
    }
    // One question mark a character: two in a row for the BEL and the ESC after it, and a single
    // one for the two bytes of U+009B.
    EXPECT_THAT(RunDetailText(run), HasSubstr("?]0;owned??[2J?6n.bin"));
}

TEST(HistoryReport, CompletedRunWithAReportedFailureSaysSo)
{
    // Begins as a failed run for its failure fields, then becomes completed with result 0. The
    // second target is renumbered to 5 to match failedTarget.
    RunRecord run = SampleRun("net1", "2026-12-18T06:00:00.000Z", "failed");
    run.outcome = "completed";
    run.resultCode = 0;
    run.failedTarget = 5;
    run.failedTargetName = "NET";
    run.step = "Network module wake-up";
    run.code = "E5";
    run.targets[1].id = 5;
    run.targets[1].name = "NET";
    const std::string detail = RunDetailText(run, 200);
    EXPECT_THAT(detail, HasSubstr("outcome           completed, with a reported failure\n"));
    EXPECT_THAT(detail, HasSubstr("05 NET"));
    EXPECT_THAT(detail, HasSubstr("failed, reported"));
    EXPECT_THAT(RunTable({run}, 200), HasSubstr("completed  61.5     KPLZ_MDX770RQ_R0039.bin 00.01  reported: 05 NET"));
    // A failed run's failed target stays plainly failed.
    EXPECT_THAT(RunDetailText(SampleRun("f", run.started, "failed"), 200), Not(HasSubstr("reported")));
}

// A package name put into a run, and the text a CSV reader should get back for it.
struct FormulaCase {
    const char* cell;
    const char* written;
};

TEST(HistoryReport, CsvCellsThatASpreadsheetWouldEvaluateStayText)
{
    // A leading =, +, -, @, tab or carriage return gets an apostrophe in front. A plain number
    // such as -1.5, a lone minus and an equals sign further in stay as they are, while -2+3 is no
    // number and is marked.
    const FormulaCase cases[] = {
        {"=HYPERLINK(\"http://x\",\"ok\").bin", "'=HYPERLINK(\"http://x\",\"ok\").bin"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tpadded", "'\tpadded"},
        {"\rreturn", "'\rreturn"},
        {"-1.5", "-1.5"},
        {"-", "-"},
        {"plain=text", "plain=text"},
    };
    for (const FormulaCase& c : cases) {
        RunRecord run = SampleRun("f1", "2026-12-18T06:00:00.000Z", "completed");
        run.packageFile = c.cell;
        const auto records = ParsedCsv(RunCsv({run}));
        ASSERT_EQ(records.size(), 2u) << c.cell;
        EXPECT_EQ(records[1][ColumnOf(records[0], "package")], c.written) << c.cell;
    }
}

TEST(HistoryReport, CsvRoundTripsTextsAndShowCarriesTheTargets)
{
    RunRecord run = JapaneseRun();
    // A comma, quotes and a newline in one text: each breaks the record apart unless the field is
    // quoted and its quotes doubled.
    run.errorText = "Error, \"E8\"\nsecond line 試験";
    const auto records = ParsedCsv(RunCsv({run}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1][ColumnOf(records[0], "error")], run.errorText);
    EXPECT_EQ(records[1][ColumnOf(records[0], "package")], run.packageFile);

    const auto shown = ParsedCsv(RunDetailCsv(run));
    ASSERT_EQ(shown.size(), 3u);  // the header and a row a target
    for (const auto& record : shown) EXPECT_EQ(record.size(), shown[0].size());
    EXPECT_EQ(shown[1][ColumnOf(shown[0], "targets.target.name")], "試験");
    // The version column holds what was written, not the 01.03 the target had before.
    EXPECT_EQ(shown[1][ColumnOf(shown[0], "targets.version")], "01.04 (build 0039)");
    EXPECT_EQ(shown[2][ColumnOf(shown[0], "targets.target.id")], "02");
    EXPECT_EQ(shown[2][ColumnOf(shown[0], "targets.outcome")], "failed");
    // The run's own fields stand on a target's row too, so a row can be read without the others.
    EXPECT_EQ(shown[2][ColumnOf(shown[0], "error")], run.errorText);

    const RunRecord failed = SampleRun("no", run.started, "failed");
    // The same failed record is passed twice and counts twice: the summary does not sort out equal
    // uids.
    const auto summary = ParsedCsv(SummaryCsv(SummarizeRuns({failed, failed, SampleRun("ok", run.started, "completed")},
                                                            SummaryGroup::All)));
    // The header, a row for the group of all three runs, and a row for its most frequent failure
    // with a count of 2.
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[1][ColumnOf(summary[0], "runs")], "3");
    EXPECT_EQ(summary[2][ColumnOf(summary[0], "top_failure")], "02 SUB, Update of target, E8");
    EXPECT_EQ(summary[2][ColumnOf(summary[0], "count")], "2");
}

}  // namespace
