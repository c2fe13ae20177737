/*
 * Gives the wording for a run's result code, as a full text and as a single word for automatic
 * mode.
 */
#include "report/result_texts.h"

#include "report/error_codes.h"

std::string ResultText(int resultCode, const std::string& productModelCode, const std::string& packageModelCode)
{
    switch (resultCode) {
    case ResultCompleted: return "Update completed.";
    case ResultFailed: return "Update Failed!";
    case ResultFileReadError: return "File reading error!";
    case ResultFileWriteError: return "File writing error!";
    case ResultNoTarget: return "Update target is not selected!";
    case ResultModelMismatch:
        // The two model codes are read in this case alone. The "M" is added here, so they come
        // without it: "12" is shown as "M12".
        return "Model id is different!\n Product     : M" + productModelCode + "\n Update file : M" + packageModelCode +
               "\n\nCheck the update file.";
    case ResultCommError: return "Communication error!";
    case ResultIllegalProcessing: return "Illegal processing!";
    default: return "Unknown error!";
    }
}

// Zero alone counts as success, so the -1 a RunEvent starts with gives "ERROR".
const char* AutomaticResultWord(int resultCode) { return resultCode == ResultCompleted ? "SUCCESS" : "ERROR"; }
