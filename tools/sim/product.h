// The simulated product: its mode (normal, rebooting, update), the service
// link's route and speed, the targets' flash and the parameter block. It
// takes the bytes of every channel, checks them as strictly as a product
// would and queues its answers on the channel they came from.
#pragma once
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cable.h"
#include "channel.h"
#include "flash.h"
#include "sim_config.h"
#include "transcript.h"

class CProduct {
public:
    enum Mode { ModeNormal = 0, ModeRebooting = 1, ModeUpdate = 2 };

    CProduct(const SimConfig& config, CTranscript& transcript, CCable& cable);
    int Init(std::string& error);  // initial images and parameter block

    void OnBytes(CChannel& ch, const uint8_t* bytes, size_t n, uint64_t nowMs);
    // Time-driven work: the end of a reboot, stalled frames, upload resends.
    void OnTick(CChannel& ch, uint64_t nowMs);
    void OnTick(uint64_t nowMs);
    void OnChannelReset(CChannel& ch, bool closed);  // the tool reopened or closed its end

    Mode CurrentMode() const { return mode_; }
    // targetNN.bin and parameter.bin into dir; lines for the summary.
    int WriteDump(const std::string& dir, std::vector<std::string>& summary, std::string& error) const;

private:
    struct Transfer {  // an area declared by 'L'
        bool declared = false;
        uint8_t kind = 0;
        uint16_t version = 0;
        uint32_t start = 0, end = 0;
        bool started = false;   // first block taken
        bool complete = false;  // last block taken
        uint32_t nextAddress = 0;
        std::vector<uint8_t> lastBlock;  // the last block taken, to know a resend
        std::vector<uint8_t> staged;     // parameter data until the last block
        bool lostLastBlock = false;      // fault failed-write: its data never reached the flash
    };

    // product.cpp
    void HandleFrame(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void HandleBadFrame(CChannel& ch, uint64_t nowMs);
    void Answer(CChannel& ch, uint8_t requestLetter, std::vector<std::vector<uint8_t>> frames, uint64_t nowMs,
                uint32_t workMs);
    // 0 none, else the random fault for this answer: 1 lost, 2 checksum, 3 noise.
    int RandomFault();
    void AnswerError(CChannel& ch, uint8_t requestLetter, uint8_t target, uint8_t code, const std::string& why,
                     uint64_t nowMs);
    void StartReboot(Mode next, uint64_t nowMs);
    void HandleSwitch(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void HandleBaudRate(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    bool IsRouteAllowed(int from, int to) const;
    // text_commands.cpp
    void HandleText(CChannel& ch, const std::string& line, uint64_t nowMs);
    std::string VersionLine() const;
    // info_frame.cpp
    void HandleInfo(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    uint32_t CheckValue(int target, uint32_t start, uint32_t end) const;
    // block_transfer.cpp
    void HandleDeclare(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void HandleBlock(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void HandleUploadRequest(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void HandleUploadAnswer(CChannel& ch, const std::vector<uint8_t>& f, uint64_t nowMs);
    void SendUploadFrame(CChannel& ch, uint64_t nowMs, uint8_t requestLetter);
    std::vector<std::vector<uint8_t>> UploadFrames(uint8_t letter, uint8_t target, uint32_t start, const uint8_t* data,
                                                   size_t n) const;

    const SimConfig& config_;
    CTranscript& log_;
    CCable& cable_;

    Mode mode_ = ModeNormal;
    Mode nextMode_ = ModeNormal;
    uint64_t rebootEndMs_ = 0;

    int routed_ = 1;          // the target the service link reaches now
    bool connected_ = false;  // 'C' received since the link got there
    int lineBaudIndex_ = 0;   // the product's notional serial speed
    bool lastGarbled_ = false;

    std::array<CFlash, MaxTargets + 1> flash_;
    std::array<uint16_t, MaxTargets + 1> versions_{};
    std::array<bool, MaxTargets + 1> lastWriteComplete_{};
    std::array<Transfer, MaxTargets + 1> transfers_;
    std::vector<uint8_t> parameters_;
    uint32_t parameterAddress_ = 0;

    // Fault bookkeeping.
    int framesReceived_ = 0;
    int framesSent_ = 0;
    int framesSentOfLetter_ = 0;
    int framesSentForLoss_ = 0;  // frames counted towards loseByteAt
    int textAnswersSent_ = 0;
    std::vector<int> dropsLeft_;
    std::array<bool, MaxTargets + 1> writeFailed_{};  // failed-write done for the target
    std::mt19937 random_;
    int randomStreak_ = 0;  // answers in a row that a random fault hit
};
