// Helpers shared by the fuzz targets: reading the input as a script, and the
// check that turns a parser/model difference into a crash the fuzzer keeps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                   \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                       \
            std::fprintf(stderr, "\n");                                              \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// The input taken from the front, byte by byte; zeros once it is used up.
class CFuzzInput {
public:
    CFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return uint16_t((Byte() << 8) | Byte()); }
    // Up to count bytes (fewer at the end of the input).
    const uint8_t* Take(size_t count, size_t* got)
    {
        const size_t left = size_ - pos_;
        *got = count < left ? count : left;
        const uint8_t* at = data_ + pos_;
        pos_ += *got;
        return at;
    }
    const uint8_t* Rest() const { return data_ + pos_; }
    size_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
