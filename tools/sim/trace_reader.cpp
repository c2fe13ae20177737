#include "trace_reader.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
// Longer than any line a trace writes (a 4096-byte unit is about 16.5 kB).
constexpr size_t LongestLine = 64 * 1024;
}  // namespace

int CTraceReader::Open(const std::string& path, std::string& error)
{
    path_ = path;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return 0;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return 0;
    }
    in_.open(path, std::ios::binary);
    if (!in_) {
        error = path + ": " + std::strerror(errno);
        return 0;
    }
    return Rewind(error);
}

int CTraceReader::Rewind(std::string& error)
{
    in_.clear();
    in_.seekg(0);
    lineNumber_ = 0;
    version_ = 1;
    // A trace of format 1 has no head: its first line is already a record.
    const int c = in_.peek();
    if (c == '#') {
        std::getline(in_, line_);
        lineNumber_ = 1;
        version_ = TraceHeadVersion(line_);
        if (version_ == 0) {
            error = Where() + ": not a wire trace's head (\"" + TraceHeadText + "N\")";
            return 0;
        }
        if (version_ > TraceFormatVersion) {
            error = Where() + ": a trace of format " + std::to_string(version_) + "; this program reads formats 1 to " +
                    std::to_string(TraceFormatVersion);
            return 0;
        }
    }
    return 1;
}

int CTraceReader::Next(TraceRecord& record, std::string& error)
{
    for (;;) {
        line_.clear();
        // Read by hand so that one endless line cannot take all memory.
        int c;
        while ((c = in_.get()) != EOF && c != '\n') {
            if (line_.size() >= LongestLine) {
                error = path_ + ":" + std::to_string(lineNumber_ + 1) + ": a line longer than " +
                        std::to_string(LongestLine) + " bytes";
                return -1;
            }
            line_ += char(c);
        }
        if (c == EOF && line_.empty()) return 0;
        ++lineNumber_;
        if (c == EOF) {
            error = Where() + ": the trace is cut in this line (no end of line)";
            return -1;
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        if (line_.empty() || line_[0] == '#') continue;  // blank lines and notes a person added
        std::string what;
        if (!ParseTraceLine(line_, record, what)) {
            error = Where() + ": " + what;
            return -1;
        }
        return 1;
    }
}
