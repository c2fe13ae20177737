/*
 * Makes texts fit to print on a terminal and lays out tables by display columns instead of bytes.
 * Row cells pass through TerminalText before DisplayColumns measures them, so the widths match
 * what is printed. PaddedTo fills cells up to those widths, and TerminalTable decides which
 * columns share a line and which go below it. The functions keep no state between calls.
 */
#include "app/history/history_text.h"

#include <algorithm>

#include "platform/control_characters.h"

namespace {

constexpr const char* ColumnGap = "  ";
constexpr size_t ColumnGapWidth = 2;

// The ranges stop at U+FF60 and resume at U+FFE0, which leaves half-width katakana (U+FF61 to
// U+FF9F) at one column.
bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::string TerminalText(const std::string& text)
{
    std::string shown = WithoutControlCharacters(text);
    // U+0080-U+009F: a terminal may take U+009B as the start of a sequence.
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        const unsigned char lead = static_cast<unsigned char>(shown[i]);
        const unsigned char next = static_cast<unsigned char>(shown[i + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) shown.replace(i, 2, 1, ControlCharacterStandIn);
    }
    return shown;
}

std::string TerminalLines(const std::string& text)
{
    std::string shown;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\t\r\n", start);
        shown += TerminalText(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        shown += text[end];
        start = end + 1;
    }
    return shown;
}

size_t DisplayColumns(const std::string& text)
{
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask keeps the lead byte's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. E6 97
        // A5 gives 6, 17 and 25 (hex), together U+65E5, which is wide. A stray continuation byte
        // counts as one column; a sequence cut off by the end is decoded from the bytes there are.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        columns += IsWide(c) ? 2 : 1;
        i += length;
    }
    return columns;
}

std::string PaddedTo(const std::string& text, size_t width)
{
    const size_t columns = DisplayColumns(text);
    // Compared before subtracting: the sizes are unsigned, and width - columns would wrap for a
    // wider text.
    return columns >= width ? text : text + std::string(width - columns, ' ');
}

std::string TerminalTable(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                          size_t width)
{
    std::vector<std::vector<std::string>> cells;
    cells.push_back(headers);
    for (const std::vector<std::string>& row : rows) {
        std::vector<std::string> shown;
        // A short row is filled with empty cells and surplus cells are dropped, so each row has as
        // many cells as there are headers.
        for (size_t c = 0; c < headers.size(); ++c) shown.push_back(TerminalText(c < row.size() ? row[c] : ""));
        cells.push_back(shown);
    }
    std::vector<size_t> widths(headers.size(), 0);
    for (const auto& row : cells)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayColumns(row[c]));

    // The columns that share the line: as many as fit, the last one unpadded.
    size_t onLine = std::min<size_t>(headers.size(), 2);
    size_t used = 0;
    for (size_t c = 0; c < onLine; ++c) used += widths[c] + ColumnGapWidth;
    while (onLine < headers.size()) {
        // The last cell on a line needs no gap after it. With widths 10, 20, 30, 25 and width 80,
        // used starts at 34; the third column needs 64 and fits, the fourth needs 66 + 25 = 91 and
        // goes below.
        const size_t needed = used + widths[onLine];
        if (needed > width) break;
        used += widths[onLine] + ColumnGapWidth;
        ++onLine;
    }
    const std::string indent(widths[0] + ColumnGapWidth, ' ');
    // The rest on a line of its own below each row, aligned among themselves
    // when they fit, else a cell a line.
    size_t restWidth = indent.size();
    for (size_t c = onLine; c < headers.size(); ++c) restWidth += widths[c] + (c + 1 < headers.size() ? ColumnGapWidth : 0);
    const bool restOnOneLine = restWidth <= width;

    const auto lineOf = [&](const std::vector<std::string>& row, size_t from, size_t to) {
        std::string line;
        for (size_t c = from; c < to; ++c) line += c + 1 == to ? row[c] : PaddedTo(row[c], widths[c]) + ColumnGap;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    std::string text;
    for (const auto& row : cells) {
        text += lineOf(row, 0, onLine) + "\n";
        if (onLine == row.size()) continue;
        if (restOnOneLine) {
            const std::string rest = lineOf(row, onLine, row.size());
            if (!rest.empty() && rest != "-") text += indent + rest + "\n";
            continue;
        }
        for (size_t c = onLine; c < row.size(); ++c)
            if (!row[c].empty() && row[c] != "-") text += indent + row[c] + "\n";
    }
    return text;
}
