// An engine's or a session's owner that keeps only its failure reports.
#pragma once
#include "protocol/protocol_owner.h"

class CQuietProtocolOwner : public IProtocolOwner {
public:
    void OnRunEvent(const RunEvent& event) override
    {
        if (event.kind != RunEventKind::Report) return;
        lastError = event.errorCode;
        ++reports;
    }
    void PumpMessages() override {}
    int lastError = 0;
    int reports = 0;
};
