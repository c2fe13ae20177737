// The answer time-outs of the protocol, in seconds of silence (every byte
// that arrives starts the wait again). One place, so a wait is changed here
// and nowhere else.
#pragma once
#include <cstdint>

// Frame commands.
constexpr uint32_t SwitchAnswerTimeout = 5;        // 'X'
constexpr uint32_t ConnectAnswerTimeout = 5;       // 'C' on an update run's connections
constexpr uint32_t CheckConnectAnswerTimeout = 3;  // 'C' of the communication check
constexpr uint32_t BaudAnswerTimeout = 5;          // 'U'
constexpr uint32_t InfoAnswerTimeout = 10;         // 'I'
constexpr uint32_t UploadAnswerTimeout = 5;        // 'S'
// ('L' waits as long as the link's traits say: declareAnswerSeconds.)

// Block transfers.
constexpr uint32_t FirstBlockTimeout = 40;  // the target erases the area before it answers
constexpr uint32_t BlockAnswerTimeout = 5;  // a middle block, and every parameter block
constexpr uint32_t LastBlockTimeout = 40;   // the target finishes writing before it answers
constexpr uint32_t DataFrameTimeout = 5;    // the next frame of an upload

// Text commands and the network module's bootloader.
constexpr uint32_t TextAnswerTimeout = 1;         // "RBSTART" or "VI" after a text command
constexpr uint32_t PromptTimeout = 5;             // ">" or "#" after the wake-up line
constexpr uint32_t BootloaderAnswerTimeout = 10;  // "ok" or "start tftp client"
constexpr uint32_t UpdateOkTimeout = 40;          // "ok" once the module has written an image

// What is left of a broken answer (a frame whose checksum or letter is wrong,
// a line that does not read) is taken off the line until it has been quiet
// this long, so the rest of it is not read as further answers. Longer than a
// USB adapter's latency timer; far shorter than any answer time-out.
constexpr uint32_t BrokenAnswerQuietMillis = 100;

// Fixed pauses.
constexpr uint8_t BaudSettleSeconds = 3;  // after the 'A' to 'U', while the target changes speed
