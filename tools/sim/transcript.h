// One line per text command, frame and decision, flushed at once so a test
// can read it while the product runs:  "<seconds> <channel> <what>".
// The summary keeps the product-level events (reboots, switches, erases,
// writes, violations, received files) for the dump folder.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class CTranscript {
public:
    ~CTranscript();
    int Open(const std::string& path);  // 1 opened (or no path), 0 failed
    void Line(const std::string& channel, const std::string& text);
    // A product-level event: goes to the summary and to the transcript.
    void Event(const std::string& channel, const std::string& text);
    // A check that failed on received data.
    void Violation(const std::string& channel, const std::string& text);
    const std::vector<std::string>& Events() const { return events_; }
    int ViolationCount() const { return violations_; }

private:
    std::FILE* file_ = nullptr;
    std::vector<std::string> events_;
    int violations_ = 0;
};

uint64_t NowMs();  // monotonic milliseconds
std::string Hex8(uint32_t v);
std::string Hex2(uint32_t v);
std::string Id2(int id);  // a target ID as people write it: 01 ... 20
