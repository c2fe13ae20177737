// The network module of kestrune-sim: its command line on the module port
// and its TFTP server, driven by hand as the tool would.
#include <gtest/gtest.h>

#include "sim_harness.h"

namespace {

// A TFTP acknowledgement is opcode 4 followed by the block number, high byte first, so Ack(1) is
// 0, 4, 0, 1.
Bytes Ack(uint16_t block) { return {0, 4, uint8_t(block >> 8), uint8_t(block)}; }

class ModuleSim : public ::testing::Test {
protected:
    // The ASSERT macros only compile in functions that return void, so the helpers leave their
    // results in the fixture's members. Arguments in extra follow the fixed ones.
    void StartSim(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--address", OwnLoopbackAddress(), "--module-write-ms", "100",
                                      "--transcript", dir / "transcript.txt", "--dump", dir / "dump"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.Start(args));
        ASSERT_TRUE(cmd.ConnectTcp(sim.Address(), sim.ModulePort()));
        ASSERT_TRUE(udp.Open());
    }
    // Into the bootloader, erase, announce an image: the module waits for its file.
    void AnnounceImage(const std::string& command = "update image\r\n") {
        // A bare CR LF makes the module show its prompt, and '>' shows that the application is
        // running. ReadUntil gives an empty string on a time-out, so any non-empty result means
        // the prompt came.
        cmd.Send("\r\n");
        ASSERT_NE(cmd.ReadUntil(">", 1000), "");
        cmd.Send("start bootloader\r\n");
        // ReadUntil returns everything that arrived since the last read, so this exact comparison
        // also fails on leftover or unexpected bytes before the ok.
        ASSERT_EQ(cmd.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
        cmd.Send("erase image\r\n");
        ASSERT_EQ(cmd.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
        cmd.Send(command);
        ASSERT_EQ(cmd.ReadUntil("start tftp client\r\n", 1000), "\r\nstart tftp client\r\n");
    }
    // Write request; returns the transfer port of the ACK 0.
    int Request(const std::string& name) {
        // The request goes to the fixed TFTP port, but the answer comes from a new port, which the
        // data blocks must then use. Without an answer port stays 0 and the comparison with ACK 0
        // fails.
        udp.SendTo(sim.Address(), sim.TftpPort(), WriteRequest(name));
        int port = 0;
        EXPECT_EQ(udp.Receive(1000, port), Ack(0));
        EXPECT_NE(port, sim.TftpPort()) << "a fresh port per transfer";
        return port;
    }
    // One data block out, one datagram back. On a time-out the result is empty and fromPort keeps
    // its old value.
    Bytes Send(int port, uint16_t block, const Bytes& data, int& fromPort) {
        udp.SendTo(sim.Address(), port, TftpData(block, data));
        return udp.Receive(1000, fromPort);
    }

    // Members are destroyed in reverse order, so the sockets close first, then the simulator
    // stops, and the folder it writes to is removed last.
    TempDir dir;
    SimProcess sim;
    RawLink cmd;
    RawUdp udp;
};

TEST_F(ModuleSim, PromptsShowTheApplicationOrTheBootloader) {
    StartSim();
    EXPECT_TRUE(cmd.ReadQuiet(300).empty()) << "silent until the first CR LF";
    cmd.Send("\r\n");
    // ReadQuiet collects until the line is silent, so this also proves that nothing follows the
    // prompt character.
    EXPECT_EQ(cmd.ReadQuiet(300), Bytes({'\r', '\n', '>'}));
    cmd.Send("erase image\r\n");
    EXPECT_EQ(cmd.ReadUntil("ok\r\n", 300), "") << "the application has no erase";
    cmd.Send("start bootloader\r\n");
    EXPECT_EQ(cmd.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
    // The tool reconnects after the reboot.
    ASSERT_TRUE(cmd.ConnectTcp(sim.Address(), sim.ModulePort()));
    cmd.Send("\r\n");
    // The prompt tells the two programs apart: '#' is the bootloader, '>' the application. The
    // erase sent to the application above had no effect, so the update below is still refused.
    EXPECT_EQ(cmd.ReadQuiet(300), Bytes({'\r', '\n', '#'}));
    cmd.Send("update image\r\n");
    EXPECT_EQ(cmd.ReadUntil("start tftp client\r\n", 300), "") << "an image needs the area erased first";
    cmd.Send("start image\r\n");
    EXPECT_EQ(cmd.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
    cmd.Send("\r\n");
    EXPECT_EQ(cmd.ReadQuiet(300), Bytes({'\r', '\n', '>'}));
}

TEST_F(ModuleSim, ImageArrivesByTftpAndIsConfirmed) {
    StartSim();
    AnnounceImage();
    int port = Request("NET_0123.bcd");
    // TFTP blocks carry 512 bytes and a shorter one ends the transfer: 1000 bytes make block 1
    // with 512 and block 2 with 488.
    Bytes file(1000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13);
    int from = 0;
    EXPECT_EQ(Send(port, 1, Bytes(file.begin(), file.begin() + 512), from), Ack(1));
    EXPECT_EQ(from, port);
    // A datagram from another port of ours is not part of the transfer.
    RawUdp stranger;
    ASSERT_TRUE(stranger.Open());
    // The stranger uses the right transfer port and the expected block number, and only its source
    // port is wrong. If its three bytes were taken, they would end the file early.
    stranger.SendTo(sim.Address(), port, TftpData(2, {1, 2, 3}));
    Bytes refusal = stranger.Receive(1000, from);
    ASSERT_GE(refusal.size(), 4u);
    // Opcode 5 is ERROR and code 5 is the TFTP "unknown transfer ID". The message text after these
    // four bytes is left open.
    EXPECT_EQ(Bytes(refusal.begin(), refusal.begin() + 4), Bytes({0, 5, 0, 5}));
    // The real block 2 must still be accepted: the refusal goes to the stranger and does not end
    // the transfer.
    EXPECT_EQ(Send(port, 2, Bytes(file.begin() + 512, file.end()), from), Ack(2));
    EXPECT_EQ(cmd.ReadUntil("ok\r\n", 3000), "\r\nok\r\n");
    // Stop waits for the process to exit, so nothing is still being written to the dump when it is
    // read.
    sim.Stop();
    EXPECT_EQ(ReadBytes(dir / "dump/NET_0123.bcd"), file);
    EXPECT_EQ(LinesStartingWith(ReadText(dir / "dump/summary.txt"), "file"),
              std::vector<std::string>{"file NET_0123.bcd 1000 bytes"});
}

TEST_F(ModuleSim, FileNameMustFitTheAnnouncedKind) {
    StartSim();
    AnnounceImage("update bootloader\r\n");
    // Sent by hand because Request expects ACK 0, while here a bootloader was announced and the
    // name is one accepted for an image.
    udp.SendTo(sim.Address(), sim.TftpPort(), WriteRequest("NET_0123.bcd"));
    int port = 0;
    Bytes answer = udp.Receive(1000, port);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer[1], 5) << "ERROR";
}

TEST_F(ModuleSim, ModeOtherThanOctetIsRefused) {
    StartSim();
    AnnounceImage();
    // The name is the one accepted in the image test, so only the mode can cause the refusal.
    udp.SendTo(sim.Address(), sim.TftpPort(), WriteRequest("NET_0123.bcd", "netascii"));
    int port = 0;
    Bytes answer = udp.Receive(1000, port);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer[1], 5);
}

TEST_F(ModuleSim, TransferFaultsAreRecoverableByResending) {
    // answeredAtOnce says whether the first sending of the block gets any reply within a second.
    // The two fields after it describe that reply and are not read when it is false.
    struct Case { const char* fault; bool answeredAtOnce; bool fromTransferPort; uint16_t firstAck; };
    const Case cases[] = {
        {"stale-ack", true, true, 0},
        {"foreign-port", true, false, 1},
        {"lost-ack", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // The fault is a command line option, so each case needs its own process; the fixture's
        // simulator is not started in this test.
        SimProcess p;
        TempDir own;
        ASSERT_TRUE(p.Start({"--address", OwnLoopbackAddress(), "--module-fault", c.fault,
                             "--module-write-ms", "0", "--transcript", own / "t.txt"}));
        RawLink l;
        ASSERT_TRUE(l.ConnectTcp(p.Address(), p.ModulePort()));
        for (const char* command : {"start bootloader\r\n", "erase image\r\n"}) {
            l.Send(command);
            ASSERT_EQ(l.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
        }
        l.Send("update image\r\n");
        ASSERT_NE(l.ReadUntil("start tftp client\r\n", 1000), "");
        RawUdp u;
        ASSERT_TRUE(u.Open());
        u.SendTo(p.Address(), p.TftpPort(), WriteRequest("NET_0001.bcd"));
        int tid = 0, from = 0;
        ASSERT_EQ(u.Receive(1000, tid), Ack(0));
        // 100 bytes are fewer than 512, so this block is both the first and the last of the file.
        Bytes block = TftpData(1, Bytes(100, 7));
        u.SendTo(p.Address(), tid, block);
        Bytes first = u.Receive(1000, from);
        if (c.answeredAtOnce) {
            EXPECT_EQ(first, Ack(c.firstAck));
            // tid is the port that sent ACK 0. With foreign-port the reply has the right block
            // number but another source, so the two ports must differ.
            EXPECT_EQ(from == tid, c.fromTransferPort);
        } else {
            EXPECT_TRUE(first.empty());
        }
        // The tool sends the block again and the transfer completes.
        u.SendTo(p.Address(), tid, block);
        EXPECT_EQ(u.Receive(1000, from), Ack(1));
        EXPECT_EQ(from, tid);
        EXPECT_EQ(l.ReadUntil("ok\r\n", 2000), "\r\nok\r\n");
    }
}

TEST_F(ModuleSim, WriteRequestAnsweredWithError) {
    StartSim({"--module-fault", "tftp-error"});
    AnnounceImage();
    udp.SendTo(sim.Address(), sim.TftpPort(), WriteRequest("NET_0123.bcd"));
    int port = 0;
    Bytes answer = udp.Receive(1000, port);
    // Five bytes are the smallest complete ERROR: opcode, code and the zero that ends an empty
    // message.
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(answer[1], 5);
}

TEST_F(ModuleSim, NoOkAfterTheTransferAndNoPrompt) {
    // One option carries both faults, joined by a comma. AnnounceImage cannot be used here because
    // it waits for the prompt that no-prompt suppresses.
    StartSim({"--module-fault", "no-ok,no-prompt"});
    cmd.Send("\r\n");
    EXPECT_TRUE(cmd.ReadQuiet(300).empty());
    for (const char* command : {"start bootloader\r\n", "erase image\r\n"}) {
        cmd.Send(command);
        ASSERT_EQ(cmd.ReadUntil("ok\r\n", 1000), "\r\nok\r\n");
    }
    cmd.Send("update image\r\n");
    ASSERT_NE(cmd.ReadUntil("start tftp client\r\n", 1000), "");
    int port = Request("NET_0123.bcd");
    int from = 0;
    EXPECT_EQ(Send(port, 1, Bytes(10, 1), from), Ack(1));
    // The last block was acknowledged over UDP, so the transfer itself succeeded and only the
    // closing ok on the command line is missing.
    EXPECT_TRUE(cmd.ReadQuiet(1000).empty());
}

}  // namespace
