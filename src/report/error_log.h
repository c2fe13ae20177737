// The error log of automatic mode: one small file per reported failure in the
// station folder, named after the local time of the failure and the station.
//
// Results: texts; WriteErrorLog 1 success, 0 failure (after the failure box).
#pragma once
#include <ctime>
#include <functional>
#include <string>
#include <vector>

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

// Where a log goes when its name is taken by a file its run did not write:
// "<name>-2.txt", "-3" and so on up to this.
constexpr int MaxErrorLogSuffix = 99;

// The logs a run has written, and the name a record had to leave.
struct ErrorLogRun {
    std::vector<std::string> written;  // paths, in order
    std::string takenName;             // after a write: the path that was taken by another file, or empty
};

// Writes the record into "<stationFolder>/<file name>" unless a non-empty
// file of that name already holds one. 1 when the file holds the record,
// 0 on a file failure (after the failure box). path gets the file's path.
// With run: a file of that name that the run did not write is someone
// else's, and the record goes under the first free suffixed name instead
// (run->takenName says which was taken); a name that holds the run's own log
// of the same second stays as it is.
[[nodiscard]] int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                                const std::string& text, int progress, const std::tm& localTime,
                                const LogFailureBox& box, std::string* path, ErrorLogRun* run = nullptr);

// The same at the local time read once now.
[[nodiscard]] int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                                const std::string& text, int progress, const LogFailureBox& box, std::string* path,
                                ErrorLogRun* run = nullptr);
