/*
 * Converts baud indexes to list text and decimal rates back to indexes; an index past the table
 * gives an empty string.
 */
#include "link/baud_rates.h"

#include <cstdio>

std::string BaudRateListText(uint8_t baudIndex)
{
    if (baudIndex >= SerialBaudCount) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%6ubps", unsigned(BaudRates[baudIndex]));
    return text;
}

int BaudIndexOfRate(const std::string& decimal)
{
    // Compares text exactly, so "09600" gives -1.
    for (uint8_t b = 0; b < SerialBaudCount; ++b)
        if (decimal == std::to_string(BaudRates[b])) return b;
    return -1;
}
