// CFeedLink: an ITargetLink that hands out the fuzz input's bytes on a virtual
// clock. All bytes are there at once; after the last one the peer is either
// silent (waits time out on virtual time) or closes the link (reads fail).
#pragma once
#include <cstddef>
#include <cstdint>

#include "link/link_traits.h"
#include "link/target_link.h"
#include "platform/clock.h"

class CFeedLink : public ITargetLink {
public:
    // serialLike: BytesWaiting counts the waiting bytes; else it is 1 or 0 (TCP).
    CFeedLink(CVirtualClock& clock, const uint8_t* bytes, size_t count, bool serialLike, bool closeAtEnd)
        : clock_(clock), bytes_(bytes), count_(count), serialLike_(serialLike), closeAtEnd_(closeAtEnd)
    {
    }

    int Open(const LinkAddress&) override { return 1; }
    const LinkTraits& Traits() const override { return serialLike_ ? SerialLinkTraits : TcpLinkTraits; }
    int Close() override { return 0; }
    int Write(const uint8_t*, uint32_t) override { return 1; }
    int ReadByte(uint8_t* byte) override
    {
        if (pos_ >= count_) return 0;
        *byte = bytes_[pos_++];
        return 1;
    }
    uint32_t BytesWaiting() override
    {
        const size_t left = count_ - pos_;
        if (left == 0) return closeAtEnd_ ? 1 : 0;   // a close reads as one waiting byte that fails
        return serialLike_ ? uint32_t(left) : 1;
    }
    void WaitReadable(uint32_t ms) override
    {
        if (BytesWaiting() == 0) clock_.SleepMillis(ms);
    }
    int Purge() override { return 0; }

    size_t Position() const { return pos_; }

private:
    CVirtualClock& clock_;
    const uint8_t* bytes_;
    size_t count_;
    size_t pos_ = 0;
    bool serialLike_;
    bool closeAtEnd_;
};
