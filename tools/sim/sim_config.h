// Everything that makes up one simulated product: its targets, its
// parameter block, its network module, the faults it is asked to show, and
// where it listens. Filled from the scenario file, then from the options.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int MaxTargets = 20;

// Check kinds of the values answered to 'I' with a range.
enum CheckKind : int { CheckNone = 0, CheckSum = 1, CheckCrc = 2, CheckOk = 6 };

struct SimTarget {
    bool exists = false;
    uint16_t version = 0x0100;  // slot version in 'I' answers; 'L' replaces it
    bool viListed = true;       // reported in the "VI?" answer
    std::string viShort;        // 4 characters; empty: "%04X" of version
    std::string viPrimary;      // long record: exactly 20 characters each
    std::string viSecondary;
    int checkKind = 1;       // 1,4,7 byte sum; 2,5 word CRC; 6 "OK" mark
    uint32_t eraseMs = 100;  // erase of the declared area, first block
    uint32_t writeMs = 0;    // per program block
    std::string imageFile;   // initial flash contents
    uint32_t imageAddress = 0;
    bool routesGiven = false;
    std::vector<int> routes;  // targets this one can switch the link to
};

struct DropRule {
    char letter = 0;
    int count = 0;
    int target = 0;
};  // target 0: any
struct ErrorRule {
    char letter = 0;
    uint8_t code = 0xE4;
    int target = 0;
};

enum ModuleFault : int {
    ModuleNoOk = 1,          // never "ok" after a transfer
    ModuleNoPrompt = 2,      // never shows its prompt
    ModuleTftpError = 4,     // ERROR packet in answer to the write request
    ModuleStaleAck = 8,      // the first DATA block is answered with ACK 0 (once)
    ModuleForeignPort = 16,  // the first DATA block is answered from another port (once)
    ModuleLostAck = 32,      // the ACK of the first DATA block is lost (once)
    ModuleChatter = 64,      // after a transfer, a log line every 900 ms instead of "ok"
};

struct SimFaults {
    bool noTextAnswer = false;
    std::vector<DropRule> drops;
    std::vector<ErrorRule> errors;
    int corruptChecksumAt = 0;       // the Nth frame answer (1-based), 0 off
    char corruptChecksumLetter = 0;  // count only answers to this letter
    int garbageBeforeAt = 0;         // noise before the Nth frame answer
    int loseByteAt = 0;              // the Nth frame answer loses its middle byte on the line, 0 off
    char loseByteLetter = 0;         // count only answers of this letter
    int loseTextByteAt = 0;          // the Nth text answer loses its middle byte on the line, 0 off
    int closeAt = 0;                 // drop the connection at the Nth received frame
    int cutAt = 0;                   // cut the cable at the Nth received message, 0 off
    // Light faults at random: each answer to a frame is, with this chance in
    // percent, lost, sent with a wrong checksum or sent after noise; never
    // more than two answers in a row, so the tool's resends always recover.
    uint32_t randomSeed = 0;
    uint32_t randomPercent = 0;  // 0 off
    uint32_t answerDelayMs = 0;  // every answer, frames and text
    bool reportModelSet = false;
    uint16_t reportModel = 0;
    int corruptReadback = -1;  // target, 0 every target, -1 off
    int checkMismatch = -1;    // target, 0 every target, -1 off
    int failedWrite = -1;      // target whose first write loses its last block, 0 every target, -1 off
    int moduleFaults = 0;      // ModuleFault bits
};

struct SimConfig {
    // Where it listens.
    bool serial = false;
    std::string linkPath;
    std::string address;
    int framePort = 5000;
    int textPort = 23;
    int modulePort = 5001;
    int tftpPort = 0;  // 0: the "tftp"/"udp" services entry

    // The product.
    uint16_t model = 0x0009;
    uint16_t codeHigh = 0;
    uint16_t wordA = 0;
    uint16_t wordB = 0;
    int slots = 3;
    int connectBaudIndex = 0;
    bool updateMode = false;
    // Target 01's erase takes the parameter block with it (0xFF), as on a
    // product whose settings share target 01's flash.
    bool eraseClearsParameters = false;
    bool speedCheck = true;
    // Serial bytes take their line time (ten bit times at the tool's speed).
    bool lineRate = false;
    uint32_t rebootMs = 1000;
    std::array<SimTarget, MaxTargets + 1> targets{};  // index = target ID

    uint32_t paramAddress = 0x1000;
    uint32_t paramSize = 2048;
    std::string paramFile;

    uint32_t moduleWriteMs = 500;  // the module writes the received file
    SimFaults faults;

    std::string transcriptPath;
    std::string dumpDir;

    // --replay TRACE: the product's side of a recorded run instead of a product.
    std::string replayPath;
    // The product's recorded delays: as recorded, none, or at most paceCapMs each.
    enum class Pace { Recorded, Fast, Capped } pace = Pace::Capped;
    uint32_t paceCapMs = 1000;
    // How much longer than in the recorded run the replay waits for the tool.
    uint32_t patienceSeconds = 30;
};

// Baud index 0-4 for 9600 ... 115200 bps; -1 for any other speed.
int BaudIndexOfBps(uint32_t bps);
uint32_t BpsOfBaudIndex(int index);
