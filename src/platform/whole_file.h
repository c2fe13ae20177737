// A small file that other programs pick up as soon as it appears (the error
// logs a line controller collects) must be whole or absent: it is written
// under a temporary dot-name beside it and linked into place in one step, so
// no reader ever meets it empty or cut short, and a failed write leaves
// nothing under the name.
#pragma once
#include <string>

enum class WholeFileOutcome {
    Written,     // the content is under path now
    Kept,        // a regular file with content was already there: left as it was
    OpenFailed,  // the temporary file could not be made, or path not replaced
    SizeFailed,  // what is under path could not be looked at
    WriteFailed  // the content could not be written (full disk, I/O error)
};

// Puts content under path unless a non-empty regular file is there already;
// an empty file or a link planted under the name is replaced, never written
// through. errno is kept for a failure.
[[nodiscard]] WholeFileOutcome PublishWholeFile(const std::string& path, const std::string& content);
