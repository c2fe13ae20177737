#include "report/error_log.h"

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

int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                  const std::string& text, int progress, const std::tm& localTime, const LogFailureBox& box,
                  std::string* path)
{
    std::string file = JoinPath(stationFolder, ErrorLogFileName(localTime, stationNumber));
    if (path) *path = file;
    auto fail = [&](const char* failure) {
        if (box) box(failure, LogFailureCaption);
        return 0;
    };

    // Whole or absent, as the line controller picks the file up as soon as it
    // appears; a file of this name that already holds the record of a failure
    // in the same second stays as it is.
    switch (PublishWholeFile(file, ErrorLogContent(targetLabel, progress, text))) {
    case WholeFileOutcome::Written:
    case WholeFileOutcome::Kept: return 1;
    case WholeFileOutcome::OpenFailed: return fail(LogOpenFailedText);
    case WholeFileOutcome::SizeFailed: return fail(LogSizeFailedText);
    case WholeFileOutcome::WriteFailed: return fail(LogWriteFailedText);
    }
    return fail(LogWriteFailedText);
}

int WriteErrorLog(const std::string& stationFolder, int stationNumber, const std::string& targetLabel,
                  const std::string& text, int progress, const LogFailureBox& box, std::string* path)
{
    std::time_t now = std::time(nullptr);
    const std::tm local = LocalTimeOf(now);
    return WriteErrorLog(stationFolder, stationNumber, targetLabel, text, progress, local, box, path);
}
