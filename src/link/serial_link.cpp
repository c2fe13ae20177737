#include "link/serial_link.h"

#include <cstring>

#include "link/port_access.h"

const char* const PortNames[SerialPortCount] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"};

CSerialLink::CSerialLink(IClock& clock, IDeviceSystem& system) : clock_(clock), system_(system) {}

CSerialLink::~CSerialLink() { Close(); }

int CSerialLink::Open(const LinkAddress& address)
{
    if (address.kind != LinkSerial) {
        lastError_ = "a serial port cannot open a network address";
        return 0;
    }
    if (!address.device.empty()) return OpenDevice(address.device, address.baudIndex);
    return Open(address.portIndex, address.baudIndex);
}

int CSerialLink::Open(uint8_t portIndex, uint8_t baudIndex)
{
    // DevicePath wraps the index modulo 8, so without this check index 8 would open COM1.
    if (portIndex >= SerialPortCount || baudIndex >= SerialBaudCount) {  // an open port stays open
        lastError_ = portIndex >= SerialPortCount
                         ? "port index " + std::to_string(portIndex) + " is not one of COM1 to COM8"
                         : "baud index " + std::to_string(baudIndex) + " is not one of the five rates";
        return 0;
    }
    char path[512];
    DevicePath(portIndex, path, sizeof path);
    return OpenPath(path, std::string(PortNames[portIndex]) + " (" + path + ")", baudIndex);
}

int CSerialLink::OpenDevice(const std::string& device, uint8_t baudIndex)
{
    if (baudIndex >= SerialBaudCount) {
        lastError_ = "baud index " + std::to_string(baudIndex) + " is not one of the five rates";
        return 0;
    }
    return OpenPath(device, device, baudIndex);
}

int CSerialLink::Fail(const std::string& path, const std::string& label, int error, const std::string& detail)
{
    const PortAccessStatus status = ExplainOpenFailure(system_, path, error, detail);
    lastError_ = label + ": " + PortAccessText(status);
    // The next step for a port that is not there: which ones are.
    if (status.access == PortAccess::Missing) lastError_ += "; kestrune-cli ports lists the serial ports of this PC";
    if (trace_) trace_->LinkEvent(TraceChannel::Serial, 0, "open failed: " + lastError_);
    return 0;
}

// May span several refills. If the driver runs dry midway it returns 0, and the bytes already
// copied are consumed, not put back.
int CSerialLink::Read(uint8_t* bytes, uint32_t count)
{
    if (!IsOpen()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bufferPos_ == bufferEnd_ && !RefillBuffer()) return 0;
        bytes[i] = buffer_[bufferPos_++];
    }
    return 1;
}

int CSerialLink::ReadWaiting(uint8_t* bytes, uint32_t capacity)
{
    if (!IsOpen() || capacity == 0) return 0;
    // One read takes all that waits; what the caller does not want yet stays
    // here, in the link, for the next read.
    if (bufferPos_ == bufferEnd_ && !RefillBuffer()) return 0;
    uint32_t n = bufferEnd_ - bufferPos_;
    // With 10 bytes buffered and a capacity of 4, four are handed out and six stay for the next
    // call.
    if (n > capacity) n = capacity;
    std::memcpy(bytes, buffer_ + bufferPos_, n);
    bufferPos_ += n;
    return int(n);
}

int CSerialLink::RefillBuffer()
{
    // A line that has gone away (EIO after a hang-up) reads as a silent one,
    // as the waiting-byte count does, so its time-outs keep their length.
    const long n = ReadDriver(buffer_, sizeof buffer_);
    // The positions are left equal here, so the buffer still counts as empty.
    if (n <= 0) return 0;
    if (trace_) trace_->LinkBytes(TraceChannel::Serial, 0, TraceDirection::Received, buffer_, uint32_t(n));
    bufferPos_ = 0;
    bufferEnd_ = uint32_t(n);
    return 1;
}
