// The serial service port on a pseudo-terminal. The tool opens the other end
// (printed at start, optionally reached through a symlink) as its COM port.
// We keep that end open too, so our side never sees a hang-up when the tool
// closes and reopens it; an inotify watch tells us when it does.
#pragma once
#include <string>
#include <vector>

#include "channel.h"
#include "line_pacer.h"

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
    // The speed of the tool's end in bits per second (9600 when unknown).
    uint32_t ToolBitsPerSecond();

    // Line rate: bytes take ten bit times each at the tool's speed, both ways,
    // as on a cable. Without it the pseudo-terminal passes them at once.
    void UseLineRate() { lineRate_ = true; }
    bool LineRate() const { return lineRate_; }
    // Bytes read from the tool go on the line here ...
    void FromTool(const uint8_t* bytes, size_t n);
    // ... and are taken off it once they have arrived at the product. What
    // the product answers to them until EndReaction starts on the line when
    // the last of them arrived, not when this process got round to it.
    size_t TakeArrived(std::vector<uint8_t>& out);
    void EndReaction() { reactionFromNs_ = 0; }
    // Writes to the tool the answer bytes that have arrived at its end.
    void PumpLine();
    // Steady-clock nanoseconds of the next line event, 0 when both ways are idle.
    uint64_t NextLineEventNs() const;
    void DropLineToTool() { toTool_.Clear(); }
    void DropLine()
    {
        toTool_.Clear();
        fromTool_.Clear();
    }
    static uint64_t NowNs();
    bool IsSerial() const override { return true; }
    size_t DroppedBytes() const { return dropped_; }

private:
    void WriteMaster(const uint8_t* bytes, size_t n);

    bool lineRate_ = false;
    CLinePacer fromTool_;
    CLinePacer toTool_;
    std::vector<uint8_t> arrived_;
    uint64_t reactionFromNs_ = 0;
    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;
    int toolOpens_ = 0;
    size_t dropped_ = 0;
    std::string slavePath_;
    std::string linkPath_;
};
