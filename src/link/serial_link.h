// CSerialLink: the RS-232C service port on termios. COMn opens $KESTRUNE_COMn
// when set, else /dev/ttyS(n-1); always 8N1, raw, no XON/XOFF, DTR and RTS on.
#pragma once
#include <cstdint>

#include "link/target_link.h"
#include "platform/clock.h"

constexpr uint8_t SerialPortCount = 8;
constexpr uint8_t SerialBaudCount = 5;
extern const char* const PortNames[SerialPortCount];
extern const uint32_t BaudRates[SerialBaudCount];

class CSerialLink : public ITargetLink {
public:
    explicit CSerialLink(IClock& clock);
    ~CSerialLink() override;

    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    int Open(uint8_t portIndex, uint8_t baudIndex) override;
    int Close() override;
    int Write(const uint8_t* bytes, uint32_t count) override;
    // Reads exactly count bytes that are known to be waiting. 1/0.
    int Read(uint8_t* bytes, uint32_t count);
    int ReadByte(uint8_t* byte) override { return Read(byte, 1); }
    uint32_t BytesWaiting() override;
    void WaitReadable(uint32_t ms) override;
    int Purge() override;

    bool IsOpen() const { return fd_ >= 0; }
    // The device path that port index n opens (for messages and tests).
    static void DevicePath(uint8_t portIndex, char* path, unsigned size);

private:
    int Configure(uint8_t baudIndex);
    int FillBuffer();

    IClock& clock_;
    int fd_ = -1;
    // Bytes taken from the driver in one read but not yet handed out.
    uint8_t buffer_[2048] = {};
    uint32_t bufferPos_ = 0;
    uint32_t bufferEnd_ = 0;
};
