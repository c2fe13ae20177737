// The history's texts as a terminal shows them: what came from outside (a
// package's file name, a product's answer) may hold escape sequences that
// would retitle or clear the engineer's terminal, and Japanese names take two
// columns each, so tables are laid out by what the terminal shows.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The text with every control character (C0, DEL and the C1 range written as
// UTF-8) replaced by the platform's stand-in.
std::string TerminalText(const std::string& text);
// The same for a text of several lines (CSV on a terminal): tab, CR and LF stay.
std::string TerminalLines(const std::string& text);
// The columns a UTF-8 text takes on a terminal: East Asian wide and
// full-width characters two, half-width katakana and the rest one.
size_t DisplayColumns(const std::string& text);
// The text followed by spaces up to width columns (nothing when it is wider).
std::string PaddedTo(const std::string& text, size_t width);

// A table laid out for a terminal of `width` columns: each column as wide as
// its widest cell, two spaces between. Columns from the first that would pass
// the width on (at least two stay on the line) go below each row, indented
// past the first column: on one line when they fit, else a cell a line.
// Cells are escaped.
std::string TerminalTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                          size_t width);
