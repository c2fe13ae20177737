// A loader's owner that keeps only the last message.
#pragma once
#include <cstdint>
#include <string>

#include "package/loader_owner.h"

class CQuietLoaderOwner : public ILoaderOwner {
public:
    void ShowProgress(uint8_t, const char*, int, int) override {}
    void CloseStatusWindow() override {}
    void ShowErrorMessage(const char* text) override { lastMessage = text; }
    std::string lastMessage;
};
