// The line speeds of the serial link. The index into BaudRates is the baud
// index used everywhere: the dialog's list, the package's baud fields and the
// baud byte of the 'U' frame all carry it.
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t SerialBaudCount = 5;
constexpr uint32_t BaudRates[SerialBaudCount] = {9600, 19200, 38400, 57600, 115200};

// "  9600bps" ... "115200bps": the rate right-aligned in six places, as the baud-rate list shows it.
std::string BaudRateListText(uint8_t baudIndex);
// The baud index of a rate written in decimal ("115200"), or -1 when it is none of BaudRates.
int BaudIndexOfRate(const std::string& decimal);
