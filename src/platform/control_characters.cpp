#include "platform/control_characters.h"

void ReplaceControlCharacters(char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Unsigned, because a plain char can be negative from 0x80 up and would then count as
        // below 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) text[i] = ControlCharacterStandIn;
    }
}

std::string WithoutControlCharacters(std::string text)
{
    ReplaceControlCharacters(text.data(), text.size());
    return text;
}
