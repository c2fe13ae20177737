/*
 * Writes a notice to standard error by default, ending it with one newline and flushing at once.
 */
#include "app/front_end.h"

#include <cstdio>

void IFrontEnd::Notice(const std::string& caption, const std::string& text)
{
    const bool endsWithNewline = !text.empty() && text.back() == '\n';
    std::fprintf(stderr, "[%s] %s%s", caption.c_str(), text.c_str(), endsWithNewline ? "" : "\n");
    std::fflush(stderr);
}
