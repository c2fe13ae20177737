// A loader's owner that keeps only the last alert text.
#pragma once
#include <string>

#include "package/loader_owner.h"

class CQuietLoaderOwner : public ILoaderOwner {
public:
    void OnRunEvent(const RunEvent& event) override
    {
        if (event.kind == RunEventKind::Alert) lastMessage = event.text;
    }
    void CloseStatusWindow() override {}
    std::string lastMessage;
};
