// The network module's bootloader command line: text recognition and the
// reboot, update and erase machines.
#include <gtest/gtest.h>

#include <functional>

#include "report/error_codes.h"
#include "support/engine_rig.h"

namespace {

// The cases below expect WaitForText to return 0 for recognised text, 4 for a time out and 5 for
// an expected text that is too long. A closed connection gives 1, tested separately further down.
struct TextCase {
    const char* name;
    std::vector<std::pair<uint32_t, std::string>> segments;  // arrival in ms, text
    const char* expected;
    uint32_t seconds;
    int result;
};

// Kept at namespace scope because TextCase stores just the pointer from c_str(), which must stay
// valid until the parameterised test has run.
const std::string LongText(1035, 'a');

class WaitForTextCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(WaitForTextCases, Recognition)
{
    const TextCase& c = GetParam();
    CEngineRig rig(LinkTcp);
    // Widened to 64 bits before the multiplication, so that a late arrival cannot wrap when
    // milliseconds become microseconds: 300 ms turns into 300000.
    for (const auto& s : c.segments) rig.link->ArriveAt(uint64_t(s.first) * 1000u, TextBytes(s.second));
    EXPECT_EQ(rig.engine->WaitForText(c.expected, c.seconds), c.result) << c.name;
}

// "xok" and "xyok" together pin how candidates are cut. "xy" is a whole failed candidate as long
// as "ok", so the next two letters match, while a single "x" takes the "o" with it and the wait
// ends with 4. The too long case has no arrivals, so its 5 depends on the expected text alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, WaitForTextCases,
    ::testing::Values(
        TextCase{"ok on its own line", {{0, "\r\nok\r\n"}}, "ok", 10, 0},
        TextCase{"split over two segments", {{0, "\r\nstart tf"}, {300, "tp client\r\n"}}, "start tftp client", 10, 0},
        TextCase{"text before on the same line", {{0, "\r\nxstart tftp client\r\n"}}, "start tftp client", 1, 4},
        TextCase{"one letter before ok", {{0, "\r\nxok\r\n"}}, "ok", 1, 4},
        TextCase{"after a failed candidate of the same length", {{0, "xyok"}}, "ok", 1, 0},
        TextCase{"prompt", {{0, "\r\n#"}}, "#", 5, 0},
        TextCase{"too long", {}, LongText.c_str(), 1, 5}),
    [](const ::testing::TestParamInfo<TextCase>& param) {
        std::string n = param.param.name;
        // Test names may hold just letters, digits and underscores, so "ok on its own line"
        // becomes ok_on_its_own_line. The cast matters because isalnum is undefined for a negative
        // char.
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n;
    });

TEST(WaitForText, TimeOutCountsFromTheLastByte)
{
    CEngineRig rig(LinkTcp);
    rig.link->ArriveAt(1000000, TextBytes("zz\r\n"));
    EXPECT_EQ(rig.engine->WaitForText("ok", 5), 4);
    // The last byte at 1 s plus 5 s of silence makes 6 s; a limit counted from the call would end
    // at 5 s.
    EXPECT_DOUBLE_EQ(rig.Seconds(), 6.0);
}

TEST(WaitForText, AnAnswerAfterTheModulesLogIsStillHeard)
{
    CEngineRig rig(LinkTcp);
    // A log line every second, then "ok" inside the wait's limit.
    for (uint64_t t = 0; t < 5; ++t) rig.link->ArriveAt(t * 1000000u, TextBytes("log line\r\n"));
    // The last log line arrives at 4 s and moves the limit to 9 s, so this answer counts although
    // more than 5 s have passed since the call.
    rig.link->ArriveAt(5500000u, TextBytes("ok\r\n"));
    EXPECT_EQ(rig.engine->WaitForText("ok", 5), 0);
    EXPECT_DOUBLE_EQ(rig.Seconds(), 5.5);
}

TEST(WaitForText, ClosedConnectionIsAReceiveFailure)
{
    CEngineRig rig(LinkTcp);
    rig.link->ArriveAt(0, TextBytes("o"));
    // The close comes 1 ms after the first half of "ok", and must give a different code from the 4
    // of a time out.
    rig.link->PeerCloseAt(1000);
    EXPECT_EQ(rig.engine->WaitForText("ok", 5), 1);
}

TEST(RebootToApplication, APromptAlreadyThereNeedsNoStartCommand)
{
    CEngineRig rig(LinkTcp);
    rig.link->ReplyTo(TextBytes("\r\n"), TextBytes("\r\n>"), 50);
    EXPECT_EQ(rig.engine->RebootToApplication(6), 0);
    // The one write is the bare line end that asks for a prompt. Since ">" came back, no "start
    // image" may follow, yet the owner is still told of the reboot.
    ASSERT_EQ(rig.link->Writes().size(), 1u);
    EXPECT_EQ(rig.owner.Texts(), std::vector<std::string>({"Reboot(Application Mode)..."}));
}

TEST(RebootToApplication, OkOnlyToTheThirdStart)
{
    CEngineRig rig(LinkTcp);
    // Write 1 is the line end that asks for the prompt, so an answer tied to write 4 belongs to
    // the third start.
    rig.link->ArriveAfterWrite(4, TextBytes("\r\nok\r\n"), 100);
    EXPECT_EQ(rig.engine->RebootToApplication(6), 0);
    const auto writes = rig.link->Writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].bytes, TextBytes("\r\n"));
    for (int k = 1; k < 4; ++k) EXPECT_EQ(writes[k].bytes, TextBytes("start image\r\n"));
    // 5 s for the prompt, then 10 s for each of the first two starts.
    EXPECT_DOUBLE_EQ(rig.Seconds(), 25.1);
}

TEST(RebootToApplication, NeverAnsweringMeansFourStartsAndNoReport)
{
    CEngineRig rig(LinkTcp);
    EXPECT_EQ(rig.engine->RebootToApplication(6), ErrTimeout);
    // One prompt request and four starts make 5 writes, and 5 s + 4 * 10 s makes the 45 s below.
    // This failure reaches the caller through the return value alone, unlike that of
    // RebootToBootloader.
    EXPECT_EQ(rig.link->Writes().size(), 5u);
    EXPECT_DOUBLE_EQ(rig.Seconds(), 45.0);
    EXPECT_TRUE(rig.owner.errors.empty());
}

TEST(RebootToBootloader, PromptHashAndReportedFailures)
{
    CEngineRig rig(LinkTcp);
    rig.link->ReplyTo(TextBytes("\r\n"), TextBytes("\r\n#"));
    EXPECT_EQ(rig.engine->RebootToBootloader(6), 0);
    EXPECT_EQ(rig.owner.Texts(), std::vector<std::string>({"Reboot(Bootloader Mode)..."}));

    CEngineRig closed(LinkTcp);
    closed.link->PeerCloseAt(0);
    // With the connection closed the waits fail instead of running out, so the four starts end in
    // ErrRetry rather than ErrTimeout. It is reported once, not once for each attempt.
    EXPECT_EQ(closed.engine->RebootToBootloader(6), ErrRetry);
    const auto writes = closed.link->Writes();
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[1].bytes, TextBytes("start bootloader\r\n"));
    ASSERT_EQ(closed.owner.errors.size(), 1u);
    EXPECT_EQ(closed.owner.errors[0].errorCode, ErrRetry);
    EXPECT_EQ(closed.owner.errors[0].step, StepSwitchTarget);

    CEngineRig unsent(LinkTcp);
    // Write 2 is the first start command; its failure must end the attempts with ErrComm and still
    // give exactly one report.
    unsent.link->FailWrite(2);
    EXPECT_EQ(unsent.engine->RebootToBootloader(6), ErrComm);
    EXPECT_EQ(unsent.owner.errors.size(), 1u);
}

// One row for each command that shares the same send and wait pattern. A null status means that
// the owner must be shown no text.
struct CommandCase {
    int (CTargetProtocol::*command)(uint8_t);
    const char* text;
    const char* answer;
    const char* status;
};

class BootloaderCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BootloaderCommands, AnsweredOnTheSecondSendAndFourSilentSends)
{
    const CommandCase& c = GetParam();
    CEngineRig rig(LinkTcp);
    // The answer is tied to the second write, so the first send has to run out and be repeated
    // before the command can succeed.
    rig.link->ArriveAfterWrite(2, TextBytes(std::string("\r\n") + c.answer + "\r\n"), 100);
    EXPECT_EQ(((*rig.engine).*c.command)(6), 0) << c.text;
    ASSERT_EQ(rig.link->Writes().size(), 2u);
    EXPECT_EQ(rig.link->Writes()[1].bytes, TextBytes(c.text));
    EXPECT_EQ(rig.owner.Texts(), c.status ? std::vector<std::string>({c.status}) : std::vector<std::string>());

    CEngineRig silent(LinkTcp);
    EXPECT_EQ(((*silent.engine).*c.command)(6), ErrTimeout);
    EXPECT_EQ(silent.link->Writes().size(), 4u);
    // Four sends with a wait of 10 s each.
    EXPECT_DOUBLE_EQ(silent.Seconds(), 40.0);
    ASSERT_EQ(silent.owner.errors.size(), 1u);
    EXPECT_EQ(silent.owner.errors[0].step, StepUpdate);
    EXPECT_EQ(silent.owner.errors[0].targetId, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, BootloaderCommands,
    ::testing::Values(
        CommandCase{&CTargetProtocol::UpdateBootloader, "update bootloader\r\n", "start tftp client", nullptr},
        CommandCase{&CTargetProtocol::UpdateImage, "update image\r\n", "start tftp client", nullptr},
        CommandCase{&CTargetProtocol::UpdateImageCne, "update image cne\r\n", "start tftp client", nullptr},
        CommandCase{&CTargetProtocol::EraseImage, "erase image\r\n", "ok", "Erasing(Image)..."}));

TEST(WaitUpdateOk, TimeOutIsReportedAsACommunicationError)
{
    CEngineRig rig(LinkTcp);
    rig.link->SetLabel("192.168.0.1:5001");
    EXPECT_EQ(rig.engine->WaitUpdateOk(6), 0);
    EXPECT_DOUBLE_EQ(rig.Seconds(), 40.0);
    ASSERT_EQ(rig.owner.errors.size(), 1u);
    EXPECT_EQ(rig.owner.errors[0].errorCode, ErrComm);
    EXPECT_EQ(rig.owner.errors[0].step, StepUpdate);
    // The report's text does not tell them apart; the line beside it does.
    struct Case {
        const char* name;
        std::function<void(CFakeLink&)> module;
        const char* reason;
    };
    const Case cases[] = {
        {"silent", [](CFakeLink&) {}, "no \"ok\" from the network module on 192.168.0.1:5001 within 40 s after the file it was sent"},
        {"log lines instead",
         [](CFakeLink& link) {
             for (uint32_t ms = 900; ms < 40000; ms += 900) link.ArriveAt(uint64_t(ms) * 1000u, TextBytes("flash: verifying\r\n"));
         },
         " printed other text for 40 s after the file it was sent, but no \"ok\""},
        {"connection ended", [](CFakeLink& link) { link.PeerCloseAt(2000000); },
         "the network module on 192.168.0.1:5001 ended the connection before its \"ok\" for the file it was sent"},
    };
    for (const Case& c : cases) {
        CEngineRig other(LinkTcp);
        other.link->SetLabel("192.168.0.1:5001");
        c.module(*other.link);
        EXPECT_EQ(other.engine->WaitUpdateOk(6), 0) << c.name;
        ASSERT_EQ(other.owner.reasons.size(), 1u) << c.name;
        EXPECT_NE(other.owner.reasons[0].find(c.reason), std::string::npos) << c.name << ": " << other.owner.reasons[0];
    }

    CEngineRig ok(LinkTcp);
    ok.link->ArriveAt(30000000, TextBytes("\r\nok\r\n"));
    EXPECT_EQ(ok.engine->WaitUpdateOk(6), 1);
    EXPECT_TRUE(ok.owner.errors.empty());
}

}  // namespace
