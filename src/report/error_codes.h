// The small integers with which failures and results travel through the program.
//
// Each operation states which of two conventions it follows: 1 success and
// 0 failure, or 0 (ErrNone) success and an ErrorCode otherwise.
#pragma once
#include <cstdint>

enum ErrorCode : uint8_t {
    ErrNone = 0x00,
    ErrChecksum = 0x01,
    ErrVerify = 0x02,
    ErrComm = 0xE0,
    ErrTarget = 0xE1,
    ErrRetry = 0xE2,
    ErrTimeout = 0xE3,
    ErrPortOpen = 0xE4,
    ErrOutOfSequence = 0xE9,
};

// WaitForLine only: the expected start is unusable or the line never ended.
constexpr int TextOverflow = 0xEA;

enum ProcessStep : int {
    StepSwitchTarget = 1,
    StepConnect = 2,
    StepSetBaudRate = 3,
    StepRequestInfo = 4,
    StepUpdate = 5,
    StepVerify = 6,
    StepCheckUpdate = 7,
    StepReceiveBackup = 8,
    StepSendBackup = 9,
};

enum ResultCode : int {
    ResultCompleted = 0,
    ResultFailed = 1,
    ResultFileReadError = 2,
    ResultFileWriteError = 3,
    ResultNoTarget = 4,
    ResultModelMismatch = 5,
    ResultCommError = 6,
    ResultIllegalProcessing = 7,
    ResultUnknown = 8,
};
