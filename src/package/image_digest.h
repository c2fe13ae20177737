// The two check values of an image, computed as its bytes stream past, so that a
// package can be checked without holding an image in memory.
//
// Results: readings of the bytes added so far; nothing here fails.
#pragma once
#include <cstddef>
#include <cstdint>

class CImageDigest {
public:
    void Add(const uint8_t* bytes, std::size_t count);

    [[nodiscard]] uint32_t ByteSum() const { return sum_; }
    // The word-wise CRC over the complete 32-bit words seen so far; a final
    // group of one to three bytes is left out.
    [[nodiscard]] uint32_t Crc() const { return crc_; }
    [[nodiscard]] uint64_t Length() const { return length_; }

private:
    void AddWord(uint32_t word);

    uint32_t sum_ = 0;
    uint32_t crc_ = 0;
    uint64_t length_ = 0;
    uint32_t partialWord_ = 0;
    int partialBytes_ = 0;
};
