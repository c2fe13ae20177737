// IUpdateHooks: what the update sequences need from whoever runs them (the
// dialog, or a test's recorder): the completed run events, the message pump,
// the Status window's close and the controls. The sequences reach the
// operator only through this interface.
#pragma once
#include <string>

#include "report/run_event.h"

class IUpdateHooks {
public:
    virtual ~IUpdateHooks() = default;
    // A run event, completed by the controller: into the filter and the sinks.
    virtual void PublishRunEvent(const RunEvent& event) = 0;
    virtual void PumpMessages() = 0;
    // See IProtocolOwner::WhileWaiting.
    virtual void WhileWaiting() {}
    virtual void CloseStatusWindow() = 0;
    // Data exchange, take direction: control values into the state.
    virtual void TakeControls() = 0;
    virtual void DisableAllControls() = 0;
    virtual void UpdateControlStates() = 0;
    // A link would not open, or carried no answer of the product: the device
    // or address and the reason (not a failure report).
    virtual void LinkOpenFailed(const std::string& reason) { (void)reason; }
};
