// Big-endian numbers in frames.
#pragma once
#include <cstdint>

// Stored byte by byte, so neither alignment nor host byte order matters: 1035 becomes 04 0B.
inline void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

inline void PutLong(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

inline uint16_t GetWord(const uint8_t* at) { return uint16_t((at[0] << 8) | at[1]); }

inline uint32_t GetLong(const uint8_t* at)
{
    // Widened before shifting: a byte promoted to int could reach the sign bit at 24.
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | uint32_t(at[3]);
}
