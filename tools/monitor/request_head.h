// The head of one request (request line and header fields) as the page
// server's gate collects it, before the HTTP library sees any of it: capped
// in size, so that a client sending endless header lines costs a few
// kilobytes, and handed on without Range: a read-only page of small files
// sends them whole, never a reply built from thousands of ranges.
#pragma once
#include <cstddef>
#include <string>

class CRequestHead {
public:
    // Far above what a browser sends, far below what could hurt.
    static constexpr size_t MaxBytes = 8192;

    enum class State { Incomplete, Complete, TooLarge };

    // Adds bytes as they arrive; what follows the head is not kept.
    State Take(const char* data, size_t size);
    State Current() const { return state_; }
    bool Empty() const { return bytes_.empty(); }

    // The complete head up to its blank line, less Range and If-Range.
    std::string ForLibrary() const;
    // The request line's target ("/events?x"), or "".
    std::string Target() const;

private:
    std::string bytes_;
    size_t end_ = 0;  // the head's length with its blank line, once complete
    State state_ = State::Incomplete;
};
