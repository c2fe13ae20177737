// Frames as the product sees them: 0xAA, letter, target ID, fields, 8-bit sum.
// CFrameReader assembles the tool's frames byte by byte and says what was
// wrong with a frame that cannot be taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t FrameStart = 0xAA;
constexpr size_t MaxFrameBytes = 1035;  // 1024 data bytes + 11
constexpr uint32_t FrameGapMs = 1000;   // a frame that stalls this long is dropped

uint8_t FrameSum(const uint8_t* bytes, size_t count);
bool IsSmallBlockTarget(int target);  // 3, 4, 5, 7: 256-byte data frames
uint32_t BlockSizeOf(int target);

// The whole length of a frame the tool sends with this letter; 0 for data
// frames (their length field says) and for letters the tool never sends.
size_t ToolFrameLength(uint8_t letter);

// Appends checksum and returns the finished frame.
std::vector<uint8_t> BuildFrame(uint8_t letter, uint8_t target, const std::vector<uint8_t>& fields);
std::vector<uint8_t> BuildDataFrame(uint8_t letter, uint8_t target, uint8_t phase, uint32_t address,
                                    const uint8_t* data, size_t n);

uint32_t Be32(const uint8_t* p);
uint16_t Be16(const uint8_t* p);
void PutBe32(std::vector<uint8_t>& v, uint32_t x);
void PutBe16(std::vector<uint8_t>& v, uint16_t x);

class CFrameReader {
public:
    enum Result { ReadMore = 0, ReadFrame = 1, ReadBad = 2 };

    // One received byte. ReadFrame: Frame() holds a complete frame with a
    // correct checksum. ReadBad: Problem() says why the bytes were dropped;
    // BadTarget() is the frame's target ID when it got that far, else 0, and
    // BadChecksum() tells a checksum failure from a malformed frame.
    Result Feed(uint8_t byte, uint64_t nowMs);
    // A frame that stalled for FrameGapMs is dropped: ReadBad.
    Result CheckGap(uint64_t nowMs);
    bool InFrame() const { return count_ > 0; }
    void Reset()
    {
        count_ = 0;
        expected_ = 0;
    }

    const std::vector<uint8_t>& Frame() const { return frame_; }
    const std::string& Problem() const { return problem_; }
    int BadTarget() const { return badTarget_; }
    bool BadChecksum() const { return badChecksum_; }

private:
    Result Bad(const std::string& why, int target, bool checksum);

    uint8_t buffer_[MaxFrameBytes] = {};
    size_t count_ = 0;
    size_t expected_ = 0;
    uint64_t lastByteMs_ = 0;
    std::vector<uint8_t> frame_;
    std::string problem_;
    int badTarget_ = 0;
    bool badChecksum_ = false;
};
