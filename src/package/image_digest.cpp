#include "package/image_digest.h"

namespace {
constexpr uint32_t CrcPolynomial = 0x04C11DB7u;
}

void CImageDigest::Add(const uint8_t* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        sum_ += bytes[i];
        // Words are little-endian: b0 + b1*2^8 + b2*2^16 + b3*2^24.
        partialWord_ |= uint32_t(bytes[i]) << (8 * partialBytes_);
        if (++partialBytes_ == 4) {
            AddWord(partialWord_);
            partialWord_ = 0;
            partialBytes_ = 0;
        }
    }
    length_ += count;
}

// Shifts the word into the register most significant bit first; no inversions,
// no reflection, no appended zero bits.
void CImageDigest::AddWord(uint32_t word)
{
    for (int n = 31; n >= 0; --n) {
        uint32_t carry = crc_ & 0x80000000u;
        crc_ = (crc_ << 1) | ((word >> n) & 1u);
        if (carry) crc_ ^= CrcPolynomial;
    }
}
