/*
 * Collects a request head from however many pieces it arrives in, then gives it out as the HTTP
 * library is to read it. Take adds bytes until a blank line or the size cap settles the state, and
 * ignores what comes later. ForLibrary and Target only read the stored bytes, so they are meant
 * for a head that is Complete.
 */
#include "request_head.h"

#include <algorithm>
#include <cctype>

namespace {

// Whether a header line names one of the fields the page does not take.
bool IsRangeField(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name == "range" || name == "if-range";
}

}  // namespace

CRequestHead::State CRequestHead::Take(const char* data, size_t size)
{
    if (state_ != State::Incomplete) return state_;
    // The scan starts two bytes before the new data: LF CR may have ended the last piece, with the
    // closing LF first in this one.
    const size_t before = bytes_.size();
    // One byte over the cap is kept as the sign of TooLarge: a head of exactly 8192 bytes still
    // completes.
    bytes_.append(data, std::min(size, MaxBytes + 1 - before));
    // The head ends at its first empty line, CR LF or a bare LF.
    for (size_t i = before > 2 ? before - 2 : 0; i < bytes_.size(); ++i) {
        if (bytes_[i] != '\n') continue;
        size_t next = i + 1;
        if (next < bytes_.size() && bytes_[next] == '\r') ++next;
        if (next < bytes_.size() && bytes_[next] == '\n') {
            end_ = next + 1;
            break;
        }
    }
    if (end_ != 0 && end_ <= MaxBytes) {
        bytes_.resize(end_);
        state_ = State::Complete;
    } else if (bytes_.size() > MaxBytes) {
        state_ = State::TooLarge;
    }
    return state_;
}

std::string CRequestHead::ForLibrary() const
{
    std::string out;
    bool dropping = false;
    for (size_t start = 0; start < bytes_.size();) {
        size_t end = bytes_.find('\n', start);
        end = end == std::string::npos ? bytes_.size() : end + 1;
        const std::string line = bytes_.substr(start, end - start);
        // A folded continuation line belongs to the field before it.
        const bool continued = start > 0 && (line[0] == ' ' || line[0] == '\t');
        // The request line is always kept, and a continuation shares the fate of its field, so a
        // folded Range goes whole.
        if (!continued) dropping = start > 0 && IsRangeField(line);
        if (!dropping) out += line;
        start = end;
    }
    return out;
}

std::string CRequestHead::Target() const
{
    const std::string line = bytes_.substr(0, bytes_.find_first_of("\r\n"));
    const size_t first = line.find(' ');
    if (first == std::string::npos) return "";
    const size_t second = line.find(' ', first + 1);
    return line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}
