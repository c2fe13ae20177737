// CSerialLink: the RS-232C service port, on termios (serial_link_posix.cpp)
// or the Windows communications API (serial_link_win32.cpp); the buffer of
// what was read and its trace are common (serial_link.cpp). COMn opens
// $KESTRUNE_COMn when set, else /dev/ttyS(n-1), or \\.\COMn on Windows;
// always 8N1, raw, no XON/XOFF, DTR and RTS on.
// Results are 1/0, except the counts of BytesWaiting and Close (non-zero when
// an open port was closed).
#pragma once
#include <cstdint>
#include <string>

#include "link/baud_rates.h"
#include "link/device_system.h"
#include "link/target_link.h"
#include "platform/clock.h"

constexpr uint8_t SerialPortCount = 8;
extern const char* const PortNames[SerialPortCount];
// Every open waits this long before the port is used (the product's line settles).
constexpr uint32_t SerialOpenSettleMillis = 1000;

class CSerialLink : public ITargetLink {
public:
    explicit CSerialLink(IClock& clock, IDeviceSystem& system = RealDeviceSystem());
    ~CSerialLink() override;

    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // COMn (port index 0-7) at baud index 0-4. 1/0; bad indexes leave an open port open.
    [[nodiscard]] int Open(uint8_t portIndex, uint8_t baudIndex);
    // A device given by its path (/dev/ttyUSB0, a by-id link) at baud index 0-4. 1/0.
    [[nodiscard]] int OpenDevice(const std::string& device, uint8_t baudIndex);
    // The COM port or the device of a serial address. 1/0.
    [[nodiscard]] int Open(const LinkAddress& address) override;
    const LinkTraits& Traits() const override { return SerialLinkTraits; }
    int Close() override;
    [[nodiscard]] int Write(const uint8_t* bytes, uint32_t count) override;
    // Reads exactly count bytes that are known to be waiting. 1/0.
    [[nodiscard]] int Read(uint8_t* bytes, uint32_t count);
    [[nodiscard]] int ReadByte(uint8_t* byte) override { return Read(byte, 1); }
    // What is waiting, in one read of the driver; 0 when nothing (never -1:
    // a hung-up line stays silent).
    bool ReadsBursts() const override { return true; }
    [[nodiscard]] int ReadWaiting(uint8_t* bytes, uint32_t capacity) override;
    uint32_t BytesWaiting() override;
    void WaitReadable(uint32_t ms) override;
    int Purge() override;
    // "COM1 (/dev/ttyS0): permission denied; ..." after a failed open.
    std::string LastError() const override { return lastError_; }
    // "COM1 (/dev/ttyS0)", or the device path itself.
    std::string Label() const override { return label_; }

    bool IsOpen() const { return port_ != NoPort; }
    // The device path that port index n opens (for messages and tests).
    static void DevicePath(uint8_t portIndex, char* path, unsigned size);

private:
    // label names the port in LastError: "COM1 (/dev/ttyS0)" or the path itself.
    int OpenPath(const std::string& path, const std::string& label, uint8_t baudIndex);
    // 1, or 0 with error set to the errno of the step that failed (0 when none).
    int Configure(uint8_t baudIndex, int& error);
    int Fail(const std::string& path, const std::string& label, int error, const std::string& detail = {});
    // Takes what waits in the driver into the buffer and traces it: 1 when
    // there was something. The one read path of Read and ReadWaiting.
    int RefillBuffer();
    // One read of at most capacity bytes that wait in the driver, never
    // waiting for more: the count, 0 when none, -1 when the read failed.
    long ReadDriver(uint8_t* bytes, uint32_t capacity);

    IClock& clock_;
    IDeviceSystem& system_;
    static constexpr intptr_t NoPort = -1;
    intptr_t port_ = NoPort;  // a descriptor, or a COM port's HANDLE
    std::string lastError_;
    std::string label_;
    // Bytes taken from the driver in one read but not yet handed out.
    uint8_t buffer_[2048] = {};
    uint32_t bufferPos_ = 0;
    uint32_t bufferEnd_ = 0;
};
