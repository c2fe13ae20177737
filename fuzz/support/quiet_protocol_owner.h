// An engine's or a session's owner that keeps only the last failure report.
#pragma once
#include <cstdint>

#include "protocol/protocol_owner.h"

class CQuietProtocolOwner : public IProtocolOwner {
public:
    void ShowProgress(uint8_t, const char*, int, int) override {}
    void ReportError(int, int errorCode, int, int) override { lastError = errorCode; ++reports; }
    void PumpMessages() override {}
    int lastError = 0;
    int reports = 0;
};
