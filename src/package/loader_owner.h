// What the loader (and every other operation below the controller) needs from
// its owner: status texts and the stop alert. The controller implements it.
//
// Results: none; the owner shows what it is given.
#pragma once
#include <cstdint>

#include "report/run_event.h"

class ILoaderOwner {
public:
    virtual ~ILoaderOwner() = default;
    // Status texts, and the stop alerts (beep and box, silent while alertQuiet is set).
    virtual void OnRunEvent(const RunEvent& event) = 0;
    virtual void CloseStatusWindow() = 0;
};
