// The run history's record of a run, made from the controller's events on the
// virtual clock: what became of each target, the run's first failure, and a
// record handed over at the start so that a killed run stays visible.
#include <filesystem>

#include "app/run_recorder.h"
#include "sequences/sequence_fixture.h"

namespace {

// Every record as it was handed over.
struct RecordedHistory : IRunHistory {
    void Write(const RunRecord& record) override { writes.push_back(record); }
    std::vector<RunRecord> writes;
};

// The controller's events go to the recorder as the dialog hands them over.
class RecordedController : public CControllerHarness {
public:
    RecordedController(CVirtualClock& clock, CFakeProduct& product, CRunRecorder& recorder)
        : CControllerHarness(clock, product), recorder_(recorder)
    {
    }
    void PublishRunEvent(const RunEvent& event) override
    {
        CControllerHarness::PublishRunEvent(event);
        recorder_.OnRunEvent(event, *this);
    }

private:
    CRunRecorder& recorder_;
};

class RunRecorderTest : public SequenceTest {
protected:
    RunRecorderTest() : run(clock, product, recorder)
    {
        ControllerState& s = run.State();
        s = State();
        s.linkType = LinkEthernet;
        s.ipAddress = {127, 0, 0, 2};
        s.packagePath = folder + "/package.bin";
        s.package.header.packageRevision = "00.07";
        AddTestRow(s, 0, 1, "01", folder, 1500, CheckByteSumTarget);
        AddTestRow(s, 1, 2, "0102", folder, 900, CheckByteSumTarget);
        AddTestRow(s, 2, 3, "0103", folder, 700, CheckByteSumNone);
        s.targetsSelected = 3;
    }

    const RunRecord& Update()
    {
        recorder.Begin("update", run);
        run.RunUpdate();
        recorder.End(run);
        return history.writes.back();
    }

    RecordedHistory history;
    CRunRecorder recorder{&history, "kestrune-cli"};
    RecordedController run;
};

TEST_F(RunRecorderTest, CompletedRunRecordsEveryTargetAndItsCheck)
{
    const RunRecord& record = Update();

    // The first record went out before the run did anything: not ended, no result.
    ASSERT_GE(history.writes.size(), 2u);
    EXPECT_EQ(history.writes.front().outcome, "not-ended");
    EXPECT_TRUE(history.writes.front().ended.empty());
    EXPECT_EQ(history.writes.front().uid, record.uid);

    EXPECT_EQ(record.outcome, "completed");
    EXPECT_EQ(record.resultCode, ResultCompleted);
    EXPECT_FALSE(record.ended.empty());
    EXPECT_EQ(record.command, "update");
    EXPECT_EQ(record.link, "ethernet");
    EXPECT_EQ(record.address, "127.0.0.2");
    EXPECT_EQ(record.framePort, 5000);
    EXPECT_EQ(record.modelCode, "0009");
    EXPECT_EQ(record.packageFile, "package.bin");
    EXPECT_EQ(record.packageRelease, "00.07");
    EXPECT_EQ(record.selectedTargets, "01,02,03");
    ASSERT_EQ(record.targets.size(), 3u);
    for (const TargetRunRecord& target : record.targets) EXPECT_EQ(target.outcome, "written") << int(target.id);
    EXPECT_EQ(record.targets[0].checkKind, "target-value");
    EXPECT_EQ(record.targets[0].checkOutcome, "passed");
    EXPECT_EQ(record.targets[2].checkKind, "none");
    EXPECT_EQ(record.targets[2].checkOutcome, "none");
    EXPECT_EQ(record.targets[1].bytes, 900u);  // the image of the row
    // Each write waits at least its five seconds for the flash.
    for (const TargetRunRecord& target : record.targets) EXPECT_GE(target.seconds, 5.0) << int(target.id);
}

// The network module confirmed its image ("ok") and was sent back to its
// application; a switch that fails in the closing reboot afterwards is the
// run's reported failure, not the module's: every target stays written.
TEST_F(RunRecorderTest, AClosingFailureAfterTheModulesImageLeavesItWritten)
{
    recorder.Begin("update", run);
    uint64_t micros = 0;
    const auto send = [&](RunEvent event) {
        event.micros = micros += 1000000;
        recorder.OnRunEvent(event, run);
    };
    send(StatusEvent(1, RunActivity::Updating, "Updating...", 1, 50));
    send(StatusEvent(2, RunActivity::Updating, "Updating...", 1, 50));
    send(StatusEvent(3, RunActivity::Updating, "Updating(image)...", 1, 100));
    send(StatusEvent(3, RunActivity::RebootApplication, "Reboot(Application Mode)..."));
    send(ReportEvent(1, ErrComm, StepSwitchTarget, 0));
    send(StatusEvent(0, RunActivity::RebootNormal, "Reboot(Nomal Mode)..."));
    send(ResultEvent(ResultCompleted, "Update completed.", false));
    recorder.End(run);
    const RunRecord& record = history.writes.back();
    EXPECT_EQ(record.outcome, "completed");
    EXPECT_EQ(record.failedTarget, 1);
    EXPECT_EQ(record.step, "Switch of target");
    ASSERT_EQ(record.targets.size(), 3u);
    for (const TargetRunRecord& target : record.targets) EXPECT_EQ(target.outcome, "written") << int(target.id);
}

TEST_F(RunRecorderTest, FailedTargetEndsTheRecordThereAndLeavesTheRestNotReached)
{
    product.faults["P 02"].errorCode = 0xE8;
    const RunRecord& record = Update();

    EXPECT_EQ(record.outcome, "failed");
    EXPECT_EQ(record.failedTarget, 2);
    EXPECT_EQ(record.step, "Update of target");
    EXPECT_EQ(record.code, "E8");
    EXPECT_EQ(record.origin, "target");
    ASSERT_EQ(record.targets.size(), 3u);
    EXPECT_EQ(record.targets[0].outcome, "written");
    EXPECT_EQ(record.targets[1].outcome, "failed");
    EXPECT_EQ(record.targets[1].checkOutcome, "not-run");
    EXPECT_EQ(record.targets[2].outcome, "not-reached");
}

TEST_F(RunRecorderTest, SameVersionPassKeepsTheProductsAnswerAndHowItWasConfirmed)
{
    ControllerState& s = run.State();
    s.skipSameVersion = true;
    s.package.targets[2].versionText = "01.23";
    s.package.targets[0].versionText = "02.00";
    product.versionAnswer = "VI01:0100;03:0123;";
    const RunRecord& record = Update();

    ASSERT_EQ(record.outcome, "completed");
    EXPECT_EQ(record.targets[0].versionBefore, "0100");
    EXPECT_EQ(record.targets[0].outcome, "written");
    EXPECT_EQ(record.targets[1].versionBefore, "");
    EXPECT_EQ(record.targets[2].versionBefore, "0123");
    EXPECT_EQ(record.targets[2].outcome, "same-version");
    // Kind 7 has no check on the target: only the version answer says so.
    EXPECT_EQ(record.targets[2].confirmedBy, "version-answer");
}

TEST_F(RunRecorderTest, ShiftJisTextsAreKeptAsUtf8)
{
    run.State().package.targets[1].name = "\xB4\xD7\xB0";  // ｴﾗｰ in code page 932
    product.faults["P 02"].errorCode = 0xE8;
    const RunRecord& record = Update();

    EXPECT_EQ(record.targets[1].name, "\xEF\xBD\xB4\xEF\xBE\x97\xEF\xBD\xB0");
    EXPECT_EQ(record.failedTargetName, record.targets[1].name);
}

TEST_F(RunRecorderTest, CommandInsideACommandKeepsOneRecord)
{
    recorder.Begin("/03", run);
    const RunRecord& record = Update();
    EXPECT_EQ(record.ended, "");  // the outer command has not ended
    recorder.End(run);
    EXPECT_EQ(history.writes.back().command, "/03");
    EXPECT_EQ(history.writes.back().outcome, "completed");
    for (const RunRecord& write : history.writes) EXPECT_EQ(write.uid, history.writes.front().uid);
}

TEST_F(RunRecorderTest, RunRefusedForAKeptParameterBlockSaysSo)
{
    // A backup run that fails after target 01's area was accepted keeps the block.
    ControllerState& s = run.State();
    const std::string work = folder + "/Work";
    std::filesystem::create_directory(work);
    s.package.workFolder = work;
    s.backupParameters = true;
    product.parameters.assign(2048, 0x5A);
    product.faults["P 01"].errorCode = 0xEC;
    ASSERT_EQ(Update().outcome, "failed");

    product.faults.clear();
    const RunRecord& record = Update();
    EXPECT_EQ(record.outcome, "refused");
    EXPECT_NE(record.errorText.find("Update refused: a parameter block"), std::string::npos) << record.errorText;
    for (const TargetRunRecord& target : record.targets) EXPECT_EQ(target.outcome, "not-reached");
}

TEST_F(RunRecorderTest, RefusedStartIsARecordOfItsOwn)
{
    recorder.Refuse("update", "The work folder /x is in use by process 7", run);
    ASSERT_FALSE(history.writes.empty());
    const RunRecord& record = history.writes.back();
    EXPECT_EQ(record.outcome, "refused");
    EXPECT_FALSE(record.ended.empty());
    EXPECT_EQ(record.errorText, "The work folder /x is in use by process 7");
    EXPECT_FALSE(recorder.Recording());
}

// A command's time ends at the first box of its ending: bytes still going out
// before it are the run, the operator reading the box is not.
TEST_F(RunRecorderTest, TheTimeEndsAtTheResultNotWhenItsBoxIsClosed)
{
    CRunRecorder timed{&history, "kestrune", &clock};
    clock.SetMicros(5'000'000);
    timed.Begin("update", run);
    clock.AdvanceMicros(1'000'000);
    timed.OnRunEvent(TransferEvent(1, RunActivity::Updating, 512, 1024), run);
    clock.AdvanceMicros(2'000'000);
    timed.OnRunEvent(ResultEvent(ResultCompleted, "Update completed.", false), run);
    clock.AdvanceMicros(10'000'000);  // the box stays up
    timed.End(run);
    ASSERT_FALSE(history.writes.empty());
    EXPECT_DOUBLE_EQ(history.writes.back().seconds, 3.0);
}

}  // namespace
