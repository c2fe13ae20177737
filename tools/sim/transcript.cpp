/*
 * Stamps lines with the time since startup and writes them to an optional file; events and
 * violations also collect in memory, even when no file is open.
 */
#include "transcript.h"

#include <chrono>

uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Hex8(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string Hex2(uint32_t v)
{
    char b[8];
    // The mask keeps the low byte, so 0x1FF gives "FF" and the result stays two digits.
    std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
    return b;
}

std::string Id2(int id)
{
    char b[8];
    std::snprintf(b, sizeof b, "%02d", id);
    return b;
}

namespace {
// Set during static initialisation, so timestamps don't count from Open.
const uint64_t startMs = NowMs();
}

CTranscript::~CTranscript()
{
    if (file_) std::fclose(file_);
}

int CTranscript::Open(const std::string& path)
{
    if (path.empty()) return 1;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ ? 1 : 0;
}

void CTranscript::Line(const std::string& channel, const std::string& text)
{
    if (!file_) return;
    uint64_t t = NowMs() - startMs;
    // 12005 ms prints as "12.005"; without the zero padding it would read "12.5".
    std::fprintf(file_, "%llu.%03llu %s %s\n", static_cast<unsigned long long>(t / 1000),
                 static_cast<unsigned long long>(t % 1000), channel.c_str(), text.c_str());
    std::fflush(file_);
}

void CTranscript::Event(const std::string& channel, const std::string& text)
{
    events_.push_back(text);
    Line(channel, "event " + text);
}

void CTranscript::Violation(const std::string& channel, const std::string& text)
{
    // Counted separately because events_ mixes violations with ordinary events.
    ++violations_;
    events_.push_back("violation " + text);
    Line(channel, "violation " + text);
}
