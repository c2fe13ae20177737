// The texts of a failure report: process step, error, target error code, and the
// lines they make. The target label comes from the package (TargetLabel).
//
// Results: texts; every code has one (unknown codes their fallback text).
#pragma once
#include <cstdint>
#include <string>

[[nodiscard]] const char* StepText(int step);                   // "Other processes" outside 1..9
[[nodiscard]] const char* ErrorText(int errorCode);             // ErrTarget gives "" (use TargetErrorText)
[[nodiscard]] const char* TargetErrorText(uint8_t targetCode);  // E0..EE, else "Unknown error! (Microcomputer side)"
// "Target : %s\nProcess : %s\nError : %s\n"
[[nodiscard]] std::string OperatorReportMessage(const std::string& label, const char* stepText, const char* errorText);
// "No[%02d],Target[%s],Process[%s],Error[%s]"
[[nodiscard]] std::string AutomaticReportLine(int stationNumber, const std::string& label, const char* stepText,
                                              const char* errorText);
