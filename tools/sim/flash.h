// A target's flash memory: 32-bit addresses, erased bytes read 0xFF, kept in
// 4 KiB pages that exist only where something was written. It remembers
// which bytes hold data (written since their last erase) for the dump.
#pragma once
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CFlash {
public:
    void Write(uint32_t address, const uint8_t* data, size_t n);
    void Erase(uint32_t start, uint32_t end);  // inclusive
    uint8_t Read(uint32_t address) const;
    void Read(uint32_t start, size_t n, uint8_t* out) const;
    uint32_t ByteSum(uint32_t start, uint32_t end) const;  // 32-bit, wraps
    uint32_t WordCrc(uint32_t start, uint32_t end) const;
    // Lowest and highest address that holds data; 0 when none does.
    int DataExtent(uint32_t& low, uint32_t& high) const;

private:
    static constexpr uint32_t PageSize = 4096;
    struct Page {
        uint8_t bytes[PageSize];
        std::bitset<PageSize> written;
    };
    Page& PageAt(uint32_t base);
    std::map<uint32_t, std::unique_ptr<Page>> pages_;
};

// The word CRC of the package's check values: the bytes taken as
// little-endian 32-bit words, divided bit by bit by 0x04C11DB7, no
// inversions; a final group of one to three bytes is left out.
uint32_t WordCrc(const uint8_t* bytes, size_t n);
