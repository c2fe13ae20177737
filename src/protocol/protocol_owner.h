// The protocol engines, the bootloader channel and the TFTP session reach back
// to their owner (the controller) for these things only. Run events go up
// once, typed; the owner completes them (target name, time) and passes them on.
#pragma once
#include <cstdint>
#include <string>

#include "report/run_event.h"

class IProtocolOwner {
public:
    virtual ~IProtocolOwner() = default;
    // A status text or a failure report (RunEventKind Status, Progress, Report).
    virtual void OnRunEvent(const RunEvent& event) = 0;
    virtual void PumpMessages() = 0;
    // The operation is waiting (a quiet tick of an answer wait, a slice of a
    // fixed pause, a link that settles or connects): the front end may take
    // the operator's Stop and repaint, so a click is answered at once. Called
    // often; not one of the operation's own PumpMessages.
    virtual void WhileWaiting() {}
    // The operator or the system asked the operation to stop: no further
    // frame or text is sent.
    virtual bool StopRequested() { return false; }
    // A link would not open: the device or address and the system's reason.
    // Not a failure report: the sequences decide what the failure means.
    virtual void LinkOpenFailed(const std::string& reason) { (void)reason; }
};
