// The error log of automatic mode: one small file per reported failure in the
// station folder, named after the local time of the failure and the station.
//
// Results: texts; WriteErrorLog 1 success, 0 failure (after the failure box).
#pragma once
#include <ctime>
#include <functional>
#include <string>

// The failure box: text and caption ("Error").
using LogFailureBox = std::function<void(const char* text, const char* caption)>;

constexpr const char* LogFailureCaption = "Error";
constexpr const char* LogOpenFailedText = "It failed in opening of log file.";
constexpr const char* LogSizeFailedText = "It failed in getting size of log file.";
constexpr const char* LogWriteFailedText = "It failed in writing of log file.";

// The file name without folder: "%04d%02d%02d%02d%02d%02dError%02d.txt".
[[nodiscard]] std::string ErrorLogFileName(const std::tm& localTime, int stationNumber);

// The three lines (labels in Shift_JIS), each ended by CR LF.
[[nodiscard]] std::string ErrorLogContent(const std::string& targetLabel, int progress, const std::string& text);

// Writes the record into "<stationFolder>/<file name>" unless a non-empty
// file of that name already holds one. 1 when the file holds the record,
// 0 on a file failure (after the failure box). path gets the file's path.
[[nodiscard]] int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                                const std::string& text, int progress, const std::tm& localTime,
                                const LogFailureBox& box, std::string* path);

// The same at the local time read once now.
[[nodiscard]] int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                                const std::string& text, int progress, const LogFailureBox& box, std::string* path);
