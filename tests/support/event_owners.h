// Owners for tests of the layers below the controller: the run events taken
// apart into the fields a test looks at.
#pragma once
#include <cstdint>
#include <string>

#include "package/loader_owner.h"
#include "protocol/protocol_owner.h"

// Both classes take a run event apart by its kind and pass its fields to virtual hooks that do
// nothing by default, so a test overrides just the ones it looks at.
class CFieldProtocolOwner : public IProtocolOwner {
public:
    void OnRunEvent(const RunEvent& event) override
    {
        // Kinds other than Report and Transfer end up in ShowProgress.
        if (event.kind == RunEventKind::Report)
            ReportError(event.targetId, event.errorCode, event.step, event.percent);
        else if (event.kind == RunEventKind::Transfer)
            ShowTransfer(event.targetId, event.activity, event.bytesDone, event.bytesTotal);
        else
            ShowProgress(event.targetId, event.text.c_str(), event.barShown ? 1 : 0, event.percent);
    }
    virtual void ShowProgress(uint8_t, const char*, int, int) {}
    virtual void ReportError(int, int, int, int) {}
    virtual void ShowTransfer(uint8_t, RunActivity, uint64_t, uint64_t) {}
};

// Only alerts are singled out here; other kinds arrive as progress. The text pointer belongs to
// the event, so a hook that keeps the text must copy it.
class CFieldLoaderOwner : public ILoaderOwner {
public:
    void OnRunEvent(const RunEvent& event) override
    {
        if (event.kind == RunEventKind::Alert)
            ShowErrorMessage(event.text.c_str());
        else
            ShowProgress(event.targetId, event.text.c_str(), event.barShown ? 1 : 0, event.percent);
    }
    virtual void ShowProgress(uint8_t, const char*, int, int) {}
    virtual void ShowErrorMessage(const char*) {}
};
