// The TFTP client's reply parser fed datagrams cut from the input, and
// checked against what it may only answer: an ACK result right after the
// four bytes 00 04 and a block number, an ERROR only after 00 05.
#include "support/fuzz_check.h"
#include "update/tftp_reply_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    CTftpReplyParser parser;
    uint16_t expected = input.Word();
    parser.Start(expected);
    uint8_t last[4] = {0xFF, 0xFF, 0xFF, 0xFF};   // the bytes fed last, newest at the end
    while (input.Left() > 0) {
        size_t count = 0;
        const uint8_t* datagram = input.Take(1 + input.Byte() % 64, &count);
        int reply = 0;
        for (size_t i = 0; i < count && reply == 0; ++i) {
            for (int k = 0; k < 3; ++k) last[k] = last[k + 1];
            last[3] = datagram[i];
            reply = parser.Feed(datagram[i]);
        }
        if (reply == 0) reply = parser.EndOfDatagram();
        if (reply == ReplyAck || reply == ReplyOtherBlock) {
            FUZZ_CHECK(last[0] == 0 && last[1] == 4, "an ACK result after %02X %02X", last[0], last[1]);
            const uint16_t block = uint16_t(last[2] << 8 | last[3]);
            FUZZ_CHECK((block == expected) == (reply == ReplyAck), "block %u, expected %u, result %d", block,
                       expected, reply);
        }
        if (reply == ReplyError) FUZZ_CHECK(parser.Reply()[0] == 0 && parser.Reply()[1] == 5, "an ERROR result");
        if (reply != 0) {
            expected = uint16_t(expected + 1);
            parser.Start(expected);
            last[0] = last[1] = last[2] = last[3] = 0xFF;
        }
    }
    return 0;
}
