#include "report/error_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/control_characters.h"
#include "platform/file_system.h"
#include "platform/whole_file.h"

namespace {

// The labels are Japanese in Shift_JIS, written as these bytes whatever the locale.
constexpr const char FirmwareNameLabel[] = "Firmware\x96\xBC";
constexpr const char ProgressLabel[] =
    "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x90\x69\x92\xBB\x8F\xF3\x8B\xB5";
constexpr const char MessageLabel[] = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

}  // namespace

std::string ErrorLogFileName(const std::tm& t, int stationNumber)
{
    char name[80];
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02dError%02d.txt", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, stationNumber);
    return name;
}

std::string ErrorLogContent(const std::string& targetLabel, int progress, const std::string& text)
{
    std::string content;
    // The values are one line each, whatever their source (a file name, a
    // product's answer, the system's reason).
    content += FirmwareNameLabel;
    content += ';';
    content += WithoutControlCharacters(targetLabel);
    content += "\r\n";
    content += ProgressLabel;
    content += ';';
    content += std::to_string(progress);
    content += "\r\n";
    content += MessageLabel;
    content += ';';
    content += WithoutControlCharacters(text);
    content += "\r\n";
    return content;
}

namespace {

// "20070112153005Error03.txt" as "20070112153005Error03-2.txt".
std::string SuffixedName(const std::string& path, int suffix)
{
    return path.substr(0, path.size() - 4) + "-" + std::to_string(suffix) + ".txt";
}

bool WrittenBy(const ErrorLogRun* run, const std::string& path)
{
    return run && std::find(run->written.begin(), run->written.end(), path) != run->written.end();
}

}  // namespace

int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                  const std::string& text, int progress, const std::tm& localTime, const LogFailureBox& box,
                  std::string* path, ErrorLogRun* run)
{
    const std::string name = JoinPath(stationFolder, ErrorLogFileName(localTime, stationNumber));
    std::string file = name;
    if (path) *path = file;
    if (run) run->takenName.clear();
    auto fail = [&](const char* failure) {
        if (box) box(failure, LogFailureCaption);
        return 0;
    };

    // Whole or absent, as the line controller picks the file up as soon as it
    // appears; a file of this name that already holds the record of a failure
    // in the same second stays as it is. A record the run did not write there
    // (planted ahead of time) must not hide this one: it takes the next free name.
    const std::string content = ErrorLogContent(targetLabel, progress, text);
    WholeFileOutcome outcome = PublishWholeFile(file, content);
    for (int suffix = 2; run && outcome == WholeFileOutcome::Kept && !WrittenBy(run, file); ++suffix) {
        if (suffix > MaxErrorLogSuffix) {
            errno = EEXIST;
            return fail(LogOpenFailedText);
        }
        file = SuffixedName(name, suffix);
        if (path) *path = file;
        outcome = PublishWholeFile(file, content);
    }
    switch (outcome) {
    case WholeFileOutcome::Written:
        if (run) {
            run->written.push_back(file);
            if (file != name) run->takenName = name;
        }
        return 1;
    case WholeFileOutcome::Kept: return 1;
    case WholeFileOutcome::OpenFailed: return fail(LogOpenFailedText);
    case WholeFileOutcome::SizeFailed: return fail(LogSizeFailedText);
    case WholeFileOutcome::WriteFailed: return fail(LogWriteFailedText);
    }
    return fail(LogWriteFailedText);
}

int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                  const std::string& text, int progress, const LogFailureBox& box, std::string* path, ErrorLogRun* run)
{
    std::time_t now = std::time(nullptr);
    const std::tm local = LocalTimeOf(now);
    return WriteErrorLog(stationFolder, stationNumber, targetLabel, text, progress, local, box, path, run);
}
