// The texts of a failure report: target label, process step, error, target error code.
#pragma once
#include <cstdint>
#include <string>

#include "package/package_format.h"

const char* StepText(int step);                // "Other processes" outside 1..9
const char* ErrorText(int errorCode);          // ErrTarget gives "" (use TargetErrorText)
const char* TargetErrorText(uint8_t targetCode);  // E0..EE, else "Unknown error! (Microcomputer side)"
// The row's name for the ID (low 8 bits), else "ID:%02d".
std::string TargetLabel(const PackageData& package, int targetId);
// "Target : %s\nProcess : %s\nError : %s\n"
std::string OperatorReportMessage(const std::string& label, const char* stepText, const char* errorText);
// "No[%02d],Target[%s],Process[%s],Error[%s]"
std::string AutomaticReportLine(int stationNumber, const std::string& label, const char* stepText,
                                const char* errorText);
