// Stands in for src/report/error_texts.cpp until that file is merged; delete
// it (and its line in CMakeLists.txt and tests/app) then.
#include <cstdio>

#include "report/error_codes.h"
#include "report/error_texts.h"

// Returns a string literal in every case, so the pointer stays valid and callers never have to
// free it or check for null. A step constant without a case here reads as "Other processes".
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

// Works like StepText, with "Unknown error!" for a code that has no case.
const char* ErrorText(int errorCode)
{
    switch (errorCode) {
    case ErrChecksum: return "Checksum error!";
    case ErrVerify: return "Verification error!";
    case ErrComm: return "Communication error!";
    // Empty on purpose as far as this switch goes: the wording for a code that the target itself
    // reported comes from TargetErrorText.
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
    // Indexed by code minus 0xE0, so the order of the entries is the mapping: an entry added,
    // dropped or moved shifts the text of those after it.
    static const char* const texts[] = {
        "(E0)Connection error! (Microcomputer side)",
        "(E1)Communication mode switchover error! (Microcomputer side)",
        "(E2)Communication timeout error! (Microcomputer side)",
        "(E3)Communication retry Error! (Microcomputer side)",
        "(E4)Error",
        "(E5)Error",
        "(E6)Error",
        "(E7)Error",
        "(E8)Flash ROM erase error",
        "(E9)Communication timeout error! (Data writing)",
        "(EA)Communication retry error! (Data writing)",
        "(EB)Flash ROM erase error!",
        "(EC)Flash ROM writing error!",
        "(ED)ROM data writing error!",
        "(EE)Backup data writing error! (Microcomputer side)",
    };
    // The range check keeps the index inside the 15 entries, 0 to 14. 0xE9 gives index 9, the
    // "(E9)" text; 0xEF falls through to the unknown text.
    if (targetCode >= 0xE0 && targetCode <= 0xEE) return texts[targetCode - 0xE0];
    return "Unknown error! (Microcomputer side)";
}

// Prefers the name in the package's target row. An ID without a row still gets a label, in decimal
// with at least two digits: 7 becomes "ID:07".
std::string TargetLabel(const PackageData& package, int targetId)
{
    // Only the low byte of the ID counts, both here and in the fallback label. NoRow must be ruled
    // out before the result is used as an index.
    const uint8_t row = package.RowOf(unsigned(targetId) & 0xFFu);
    if (row != NoRow) return package.targets[row].name;
    char label[16];
    std::snprintf(label, sizeof label, "ID:%02d", targetId & 0xFF);
    return label;
}

std::string OperatorReportMessage(const std::string& label, const char* stepText, const char* errorText)
{
    return "Target : " + label + "\nProcess : " + stepText + "\nError : " + errorText + "\n";
}

// Puts the report on a single line without a newline at its end, unlike OperatorReportMessage;
// station 3 starts it with "No[03]".
std::string AutomaticReportLine(int stationNumber, const std::string& label, const char* stepText,
                                const char* errorText)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", stationNumber);
    return std::string("No[") + number + "],Target[" + label + "],Process[" + stepText + "],Error[" + errorText + "]";
}
