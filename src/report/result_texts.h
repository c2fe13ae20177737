// The texts of a run's result and the caption of every alert box.
//
// Results: texts; every code has one.
#pragma once
#include <string>

constexpr const char* AlertCaption = "VARLO KPLZ_MDX770RQ_R0039";

// The text of a result code; ResultModelMismatch builds the model message.
[[nodiscard]] std::string ResultText(int resultCode, const std::string& productModelCode,
                                     const std::string& packageModelCode);
// "SUCCESS" for 0, "ERROR" otherwise.
[[nodiscard]] const char* AutomaticResultWord(int resultCode);
