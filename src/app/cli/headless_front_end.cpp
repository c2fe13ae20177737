/*
 * Writes status lines, alerts and version text to the one stream given at construction, and puts a
 * would-be message box there as its caption in brackets and its text, without waiting for an
 * answer.
 */
#include "headless_front_end.h"

void CHeadlessFrontEnd::ShowStatus(const std::string& text, bool showBar, int percent)
{
    if (showBar)
        std::fprintf(out_, "%s %d%%\n", text.c_str(), percent);
    else
        std::fprintf(out_, "%s\n", text.c_str());
}

void CHeadlessFrontEnd::Alert(const std::string& caption, const std::string& text, AlertIcon)
{
    // Text that brings its own newline gets no second one; empty text still ends the line.
    const bool endsWithNewline = !text.empty() && text.back() == '\n';
    std::fprintf(out_, "[%s] %s%s", caption.c_str(), text.c_str(), endsWithNewline ? "" : "\n");
    std::fflush(out_);
}

void CHeadlessFrontEnd::ShowVersionDialog(const std::string& text) { std::fputs(text.c_str(), out_); }

void CHeadlessFrontEnd::ShowAbout(const std::string& caption, const std::string& text)
{
    Alert(caption, text, AlertIcon::Information);
}
