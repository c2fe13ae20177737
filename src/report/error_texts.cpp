/*
 * Turns the numbers of a failure into English texts and joins them into two report layouts,
 * several lines for an operator and a single line for automatic mode. The three lookups return
 * string literals, so their pointers stay valid for the whole run and nobody frees them. The two
 * builders take finished texts and look up no code themselves, so it is the caller who chooses
 * between ErrorText and TargetErrorText.
 */
#include "report/error_texts.h"

#include <cstdio>

#include "report/error_codes.h"

const char* StepText(int step)
{
    switch (step) {
    case StepSwitchTarget: return "Switch of target";
    case StepConnect: return "Connection with target";
    case StepSetBaudRate: return "Setting of baud rate";
    case StepRequestInfo: return "Request information of target";
    case StepUpdate: return "Update of target";
    case StepVerify: return "Verify check of update";
    case StepCheckUpdate: return "Check of update";
    case StepReceiveBackup: return "Receive of backup data";
    case StepSendBackup: return "Send of backup data";
    default: return "Other processes";
    }
}

const char* ErrorText(int errorCode)
{
    // TextOverflow (0xEA) is no ErrorCode and has no case, so it ends as "Unknown error!".
    switch (errorCode) {
    case ErrNone: return "";
    case ErrChecksum: return "Checksum error!";
    case ErrVerify: return "Verification error!";
    case ErrComm: return "Communication error!";
    case ErrTarget: return "";
    case ErrRetry: return "Communication retry error!";
    case ErrTimeout: return "Communication timeout error!";
    case ErrPortOpen: return "Communication port open error!";
    case ErrOutOfSequence: return "Processing-regulation outside error!";
    default: return "Unknown error!";
    }
}

const char* TargetErrorText(uint8_t targetCode)
{
    // The target numbers its errors differently from ErrorCode: 0xE2 is a timeout here but a retry
    // error in ErrorText, and 0xE3 is the reverse. A code must therefore go to the lookup of its
    // own side. The 0xFF a RunEvent starts with falls to the default.
    switch (targetCode) {
    case 0xE0: return "(E0)Connection error! (Microcomputer side)";
    case 0xE1: return "(E1)Communication mode switchover error! (Microcomputer side)";
    case 0xE2: return "(E2)Communication timeout error! (Microcomputer side)";
    case 0xE3: return "(E3)Communication retry Error! (Microcomputer side)";
    case 0xE4: return "(E4)Error";
    case 0xE5: return "(E5)Error";
    case 0xE6: return "(E6)Error";
    case 0xE7: return "(E7)Error";
    case 0xE8: return "(E8)Flash ROM erase error";
    case 0xE9: return "(E9)Communication timeout error! (Data writing)";
    case 0xEA: return "(EA)Communication retry error! (Data writing)";
    case 0xEB: return "(EB)Flash ROM erase error!";
    case 0xEC: return "(EC)Flash ROM writing error!";
    case 0xED: return "(ED)ROM data writing error!";
    case 0xEE: return "(EE)Backup data writing error! (Microcomputer side)";
    default: return "Unknown error! (Microcomputer side)";
    }
}

std::string OperatorReportMessage(const std::string& label, const char* stepText, const char* errorText)
{
    return "Target : " + label + "\nProcess : " + stepText + "\nError : " + errorText + "\n";
}

std::string AutomaticReportLine(int stationNumber, const std::string& label, const char* stepText,
                                const char* errorText)
{
    char number[16];
    // Two digits are the minimum, not a limit: 7 gives "07" and 123 stays "123".
    std::snprintf(number, sizeof number, "%02d", stationNumber);
    return std::string("No[") + number + "],Target[" + label + "],Process[" + stepText + "],Error[" + errorText + "]";
}
