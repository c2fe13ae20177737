// Reads a wire trace as a stream, one line at a time, so that a trace of
// hours costs no more memory than one of seconds. The file's name is the
// only path it opens; nothing in the trace is used as one.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

#include "link/trace_format.h"

class CTraceReader {
public:
    // Opens a regular file and reads its head: 1, or 0 with error.
    int Open(const std::string& path, std::string& error);
    // 1 with the next record, 0 at the end, -1 with error ("TRACE:LINE: what").
    int Next(TraceRecord& record, std::string& error);
    // Back to the first record.
    int Rewind(std::string& error);
    size_t LineNumber() const { return lineNumber_; }
    int Version() const { return version_; }
    const std::string& Path() const { return path_; }
    // "TRACE:LINE"
    std::string Where() const { return path_ + ":" + std::to_string(lineNumber_); }

private:
    std::ifstream in_;
    std::string path_;
    std::string line_;
    size_t lineNumber_ = 0;
    int version_ = 1;
};
