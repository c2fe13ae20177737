// The serial service port on a pseudo-terminal. The tool opens the other end
// (printed at start, optionally reached through a symlink) as its COM port.
// We keep that end open too, so our side never sees a hang-up when the tool
// closes and reopens it; an inotify watch tells us when it does.
#pragma once
#include <string>

#include "channel.h"

class CPtyChannel : public CChannel {
public:
    CPtyChannel() { name = "serial"; }
    ~CPtyChannel() override;

    int Open(std::string& error);
    int CreateLink(const std::string& path, std::string& error);
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    int WatchFd() const { return watch_; }

    // Reads the open/close notices of the tool's end: +1 opened, -1 closed
    // (the last tool handle), 0 nothing that matters.
    int TakeOpenCloseNotices();

    void Write(const uint8_t* bytes, size_t n) override;
    int ToolBaudIndex() override;
    bool IsSerial() const override { return true; }
    size_t DroppedBytes() const { return dropped_; }

private:
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    int toolOpens_ = 0;
    size_t dropped_ = 0;
    std::string slavePath_;
    std::string linkPath_;
};
