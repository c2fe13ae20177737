/*
 * Builds the product's frames and reassembles the tool's, both using FrameSum and the big-endian
 * helpers. Feed gathers bytes in buffer_ and takes the frame length from the letter or, for data
 * frames, from the length field. A good frame is copied to frame_ and a bad one leaves its reason
 * through Bad; both ways the reader is reset for the next frame.
 */
#include "frames.h"

#include <cstdio>

uint8_t FrameSum(const uint8_t* bytes, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum & 0xFFu);
}

bool IsSmallBlockTarget(int target) { return target == 3 || target == 4 || target == 5 || target == 7; }

uint32_t BlockSizeOf(int target) { return IsSmallBlockTarget(target) ? 256u : 1024u; }

size_t ToolFrameLength(uint8_t letter)
{
    switch (letter) {
    case 'A':
    case 'N':
    case 'C': return 4;
    case 'X':
    case 'U': return 6;
    case 'I': return 12;
    case 'L': return 15;
    case 'S': return 13;
    default: return 0;
    }
}

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void PutBe32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

void PutBe16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}

std::vector<uint8_t> BuildFrame(uint8_t letter, uint8_t target, const std::vector<uint8_t>& fields)
{
    std::vector<uint8_t> f(fields.size() + 3);
    f[0] = FrameStart;
    f[1] = letter;
    f[2] = target;
    for (size_t i = 0; i < fields.size(); ++i) f[i + 3] = fields[i];
    // The sum covers the start byte through the last field: an 'A' for target 1 is AA 41 01 with
    // the sum EC.
    f.push_back(FrameSum(f.data(), f.size()));
    return f;
}

std::vector<uint8_t> BuildDataFrame(uint8_t letter, uint8_t target, uint8_t phase, uint32_t address,
                                    const uint8_t* data, size_t n)
{
    std::vector<uint8_t> fields{phase};
    PutBe16(fields, static_cast<uint16_t>(n));
    PutBe32(fields, address);
    fields.insert(fields.end(), data, data + n);
    return BuildFrame(letter, target, fields);
}

CFrameReader::Result CFrameReader::Bad(const std::string& why, int target, bool checksum)
{
    problem_ = why;
    badTarget_ = target;
    badChecksum_ = checksum;
    Reset();
    return ReadBad;
}

CFrameReader::Result CFrameReader::CheckGap(uint64_t nowMs)
{
    // Feed overwrites lastByteMs_ without looking at the gap, so a stall is noticed when this runs
    // before the next byte is fed. The target ID is the third byte, hence the test for more than
    // two.
    if (count_ > 0 && nowMs - lastByteMs_ >= FrameGapMs)
        return Bad("incomplete frame (" + std::to_string(count_) + " bytes, then silence)", count_ > 2 ? buffer_[2] : 0,
                   false);
    return ReadMore;
}

CFrameReader::Result CFrameReader::Feed(uint8_t byte, uint64_t nowMs)
{
    lastByteMs_ = nowMs;
    if (count_ == 0 && byte != FrameStart) return ReadMore;  // the caller treats it as text or noise
    buffer_[count_++] = byte;
    if (count_ == 2) {
        expected_ = ToolFrameLength(byte);
        // Data letters also have length 0 here, but they are let through because their length
        // arrives in bytes five and six.
        if (expected_ == 0 && byte != 'D' && byte != 'P') {
            char b[48];
            std::snprintf(b, sizeof b, "unknown frame letter 0x%02X", byte);
            return Bad(b, 0, false);
        }
        return ReadMore;
    }
    if (count_ == 6 && (buffer_[1] == 'D' || buffer_[1] == 'P')) {
        size_t n = Be16(buffer_ + 4);
        // This limit keeps the frame inside buffer_: 1024 data bytes make 1035, exactly
        // MaxFrameBytes.
        if (n > 1024) return Bad("data length " + std::to_string(n) + " above 1024", buffer_[2], false);
        // Ten bytes precede the data and the sum follows it, so 256 data bytes make a frame of
        // 267.
        expected_ = n + 11;
    }
    if (expected_ != 0 && count_ >= expected_) {
        uint8_t sum = FrameSum(buffer_, count_ - 1);
        if (sum != buffer_[count_ - 1]) {
            char b[64];
            std::snprintf(b, sizeof b, "'%c' checksum 0x%02X, expected 0x%02X", buffer_[1], buffer_[count_ - 1], sum);
            return Bad(b, buffer_[2], true);
        }
        frame_.assign(buffer_, buffer_ + count_);
        Reset();
        return ReadFrame;
    }
    return ReadMore;
}
