// What the loader (and every other operation below the controller) needs from
// its owner: status texts and the stop alert. The controller implements it.
//
// Results: none; the owner shows what it is given.
#pragma once
#include <cstdint>

class ILoaderOwner {
public:
    virtual ~ILoaderOwner() = default;
    // targetId 0 = no target; showBar 1 shows the bar at percent.
    virtual void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) = 0;
    virtual void CloseStatusWindow() = 0;
    // Stop alert (beep and box), silent while alertQuiet is set.
    virtual void ShowErrorMessage(const char* text) = 0;
};
