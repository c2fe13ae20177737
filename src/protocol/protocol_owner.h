// The protocol engines, the bootloader channel and the TFTP session reach back
// to their owner (the controller) for these things only.
#pragma once
#include <cstdint>
#include <string>

class IProtocolOwner {
public:
    virtual ~IProtocolOwner() = default;
    virtual void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) = 0;
    // errorCode an ErrorCode, step a ProcessStep, progress the transfer percent or 0.
    virtual void ReportError(int targetId, int errorCode, int step, int progress) = 0;
    virtual void PumpMessages() = 0;
    // The operator or the system asked the operation to stop: no further
    // frame or text is sent.
    virtual bool StopRequested() { return false; }
    // A link would not open: the device or address and the system's reason.
    // Not a failure report: the sequences decide what the failure means.
    virtual void LinkOpenFailed(const std::string& reason) { (void)reason; }
};
