/*
 * Simulates flash as a sparse map of pages. Write creates pages through PageAt, while Read looks
 * them up without creating any and gives 0xFF where none exists. The sums and the CRC are built on
 * Read, so they take unwritten addresses as 0xFF too.
 */
#include "flash.h"

#include <cstring>

CFlash::Page& CFlash::PageAt(uint32_t base)
{
    auto& slot = pages_[base];
    if (!slot) {
        slot = std::make_unique<Page>();
        std::memset(slot->bytes, 0xFF, PageSize);
    }
    return *slot;
}

void CFlash::Write(uint32_t address, const uint8_t* data, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = address + static_cast<uint32_t>(i);
        Page& p = PageAt(a & ~(PageSize - 1));
        p.bytes[a & (PageSize - 1)] = data[i];
        p.written.set(a & (PageSize - 1));
    }
}

void CFlash::Erase(uint32_t start, uint32_t end)
{
    // The search begins at the page holding start: for 0x1800 that is page 0x1000, whose bytes
    // below 0x1800 are then skipped.
    for (auto it = pages_.lower_bound(start & ~(PageSize - 1)); it != pages_.end() && it->first <= end; ++it) {
        for (uint32_t off = 0; off < PageSize; ++off) {
            uint32_t a = it->first + off;
            if (a < start || a > end) continue;
            it->second->bytes[off] = 0xFF;
            it->second->written.reset(off);
        }
    }
}

uint8_t CFlash::Read(uint32_t address) const
{
    auto it = pages_.find(address & ~(PageSize - 1));
    return it == pages_.end() ? 0xFF : it->second->bytes[address & (PageSize - 1)];
}

void CFlash::Read(uint32_t start, size_t n, uint8_t* out) const
{
    for (size_t i = 0; i < n; ++i) out[i] = Read(start + static_cast<uint32_t>(i));
}

uint32_t CFlash::ByteSum(uint32_t start, uint32_t end) const
{
    uint32_t sum = 0;
    // The counter is 64 bits wide so that the loop ends when end is 0xFFFFFFFF.
    for (uint64_t a = start; a <= end; ++a) sum += Read(static_cast<uint32_t>(a));
    return sum;
}

uint32_t CFlash::WordCrc(uint32_t start, uint32_t end) const
{
    std::vector<uint8_t> bytes(static_cast<size_t>(uint64_t(end) - start + 1));
    Read(start, bytes.size(), bytes.data());
    return ::WordCrc(bytes.data(), bytes.size());
}

int CFlash::DataExtent(uint32_t& low, uint32_t& high) const
{
    bool any = false;
    for (const auto& [base, page] : pages_) {
        for (uint32_t off = 0; off < PageSize; ++off) {
            if (!page->written.test(off)) continue;
            uint32_t a = base + off;
            // The map runs in ascending order, so the first written byte is the lowest and the
            // last one seen the highest.
            if (!any) low = a;
            high = a;
            any = true;
        }
    }
    return any ? 1 : 0;
}

uint32_t WordCrc(const uint8_t* bytes, size_t n)
{
    uint32_t r = 0;
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t w = uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8) | (uint32_t(bytes[i + 2]) << 16) |
                     (uint32_t(bytes[i + 3]) << 24);
        for (int bit = 31; bit >= 0; --bit) {
            uint32_t carry = r >> 31;
            // No zero bits are appended after the data, so a single word comes out unchanged; the
            // words 1 and 0 give 0x04C11DB7.
            r = (r << 1) | ((w >> bit) & 1u);
            if (carry) r ^= 0x04C11DB7u;
        }
    }
    return r;
}
