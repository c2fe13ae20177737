// The run events as JSON objects, and the JSON writer as a sink behind the
// quiet filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "app/run_event_json.h"
#include "recording_front_end.h"
#include "report/error_codes.h"

using Json = nlohmann::ordered_json;

namespace {

// Events are timed against this start: with 1000000 here and 3500000 in Named, "t" comes out as
// 2.5 seconds. Station 0 stands for no station and leaves the key out.
RunEventJsonContext Context(int station = 0)
{
    RunEventJsonContext context;
    context.startMicros = 1000000;
    context.stationNumber = station;
    return context;
}

// With known false the name is empty too, as for a target without a table row. The 2 and 3 become
// the "02/03" in front of status texts.
RunEvent Named(RunEvent event, bool known)
{
    event.targetKnown = known;
    event.targetName = known ? "SUB" : "";
    event.targetsDone = 2;
    event.targetsSelected = 3;
    event.micros = 3500000;
    return event;
}

TEST(RunEventJson, ATargetsErrorFrameIsItsOwnCode)
{
    RunEvent event = Named(ReportEvent(2, ErrTarget, StepUpdate, 40), true);
    // For ErrTarget the target's own code is what gets written: "code" is E8 with origin "target",
    // where a tool error such as ErrTimeout shows its own E3.
    event.targetErrorCode = 0xE8;
    event.text = "(E8)Flash ROM erase error";
    const Json json = RunEventJson(event, Context());
    EXPECT_EQ(json["v"], 1);
    EXPECT_DOUBLE_EQ(json["t"].get<double>(), 2.5);
    EXPECT_EQ(json["event"], "report");
    EXPECT_EQ(json["target"], (Json{{"id", "02"}, {"name", "SUB"}}));
    EXPECT_EQ(json["step"], "Update of target");
    EXPECT_EQ(json["code"], "E8");
    EXPECT_EQ(json["origin"], "target");
    EXPECT_EQ(json["text"], "Target : SUB\nProcess : Update of target\nError : (E8)Flash ROM erase error\n");
    EXPECT_EQ(json["percent"], 40);
    EXPECT_FALSE(json.contains("station"));
}

TEST(RunEventJson, AToolsErrorAtAStationIsItsRecordLine)
{
    RunEvent event = Named(ReportEvent(7, ErrTimeout, StepSwitchTarget, 0), false);
    event.text = "Communication timeout error!";
    // A station number switches the text from the three-line operator form to the single record
    // line.
    const Json json = RunEventJson(event, Context(3));
    EXPECT_EQ(json["station"], "03");
    EXPECT_EQ(json["target"], (Json{{"id", "07"}}));  // no row: no name
    EXPECT_EQ(json["code"], "E3");
    EXPECT_EQ(json["origin"], "tool");
    EXPECT_EQ(json["text"], "No[03],Target[ID:07],Process[Switch of target],Error[Communication timeout error!]");
    // This report was made at 0 percent, and the key is left out rather than written as 0.
    EXPECT_FALSE(json.contains("percent"));
}

TEST(RunEventJson, StatusTextIsTheWindowsLine)
{
    const Json progress = RunEventJson(Named(StatusEvent(2, RunActivity::Updating, "Updating...", 1, 51), true), Context());
    EXPECT_EQ(progress["event"], "progress");
    EXPECT_EQ(progress["activity"], "updating");
    EXPECT_EQ(progress["text"], "02/03 [SUB] Updating...");
    EXPECT_EQ(progress["percent"], 51);
    const Json switching =
        RunEventJson(Named(StatusEvent(2, RunActivity::Switching, "Switching target..."), true), Context());
    // A switching text keeps the count but drops the target's name.
    EXPECT_EQ(switching["text"], "02/03 Switching target...");
    EXPECT_EQ(switching["step"], "Switch of target");
    EXPECT_FALSE(switching.contains("percent"));
    const Json result = RunEventJson(Named(ResultEvent(ResultFailed, "Update Failed!", true), false), Context());
    EXPECT_EQ(result["result"], 1);
    EXPECT_EQ(result["icon"], "stop");
    // A result carries its number under "result", so the "code" key of an error report does not
    // appear.
    EXPECT_FALSE(result.contains("code"));
}

TEST(RunEventJson, TimeIsLocalIso8601WithItsOffset)
{
    const std::string time = IsoLocalTime(std::chrono::system_clock::now());
    // regex_match needs the whole string to fit, so three millisecond digits and a signed offset
    // with a colon are required; a trailing Z would fail.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)"))) << time;
}

TEST(RunEventJson, BytesThatAreNotUtf8DoNotBreakTheLine)
{
    RunEvent event = Named(StatusEvent(2, RunActivity::Erasing, "Erasing..."), true);
    // The byte 0xFF never occurs in UTF-8, and the JSON library's strict output throws on it. The
    // line must still be produced, end in a newline and parse.
    event.targetName = "SU\xff";
    const std::string line = JsonLine(RunEventJson(event, Context()));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded()) << line;
}

// What the writer puts in a file.
struct WrittenLines {
    WrittenLines() : file(std::tmpfile()) {}
    ~WrittenLines() { std::fclose(file); }
    std::vector<Json> Read() const
    {
        std::vector<Json> lines;
        // Going from writing to reading on one stream needs a repositioning call in between;
        // rewind does that and starts at the first line. A line must fit the 4096-byte buffer, or
        // it would be parsed in pieces.
        std::rewind(file);
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, file)) lines.push_back(Json::parse(buffer));
        return lines;
    }
    std::FILE* file;
};

class JsonSink : public ::testing::Test {
protected:
    StartOptions WithWriter()
    {
        StartOptions options;
        options.runEventSinks = {&writer};
        return options;
    }
    // Order matters: members are built from top to bottom, so the file exists before the writer
    // takes it, and the writer before dlg gets its address. Destruction runs in reverse, and the
    // file closes last.
    WrittenLines out;
    CJsonEventWriter writer{out.file, 0, 0};
    RecordingFrontEnd frontEnd;
    CVirtualClock clock;
    RecordingDlg dlg{frontEnd, clock, {}, WithWriter()};
};

TEST_F(JsonSink, SeesWhatTheQuietFilterLetsThrough)
{
    dlg.State().statusQuiet = 1;
    dlg.State().alertQuiet = 1;
    dlg.ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    dlg.ReportError(1, ErrTimeout, StepConnect, 0);
    dlg.State().statusQuiet = 0;
    dlg.State().alertQuiet = 0;
    dlg.ReportResult(ResultCommError);
    const std::vector<Json> lines = out.Read();
    // The two calls made under the quiet flags leave no line; the one found is the result reported
    // after they were cleared.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "result");
    EXPECT_EQ(lines[0]["text"], "Communication error!");
}

TEST_F(JsonSink, AStationsReportsPassWhateverAlertQuietSays)
{
    dlg.State().automaticMode = 1;
    dlg.State().stationNumber = 4;
    dlg.State().alertQuiet = 1;
    dlg.State().statusQuiet = 1;
    dlg.ReportError(1, ErrComm, StepConnect, 0);
    // The report above passes the filter in automatic mode, but a direct message is still held
    // back by alertQuiet.
    dlg.ShowErrorMessage("a box nobody sees");
    const std::vector<Json> lines = out.Read();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["event"], "report");
    EXPECT_EQ(lines[0]["code"], "E0");
}

TEST_F(JsonSink, ARepeatedStationResultIsOneLine)
{
    dlg.State().automaticMode = 1;
    dlg.ReportResult(ResultFileReadError);
    dlg.ReportResult(ResultFileReadError);
    // The second identical result writes nothing, so repeating a report does not repeat the line.
    EXPECT_EQ(out.Read().size(), 1u);
}

}  // namespace
