// std::filesystem paths of this program's UTF-8 text. A path made from a
// std::string reads it in the system's narrow encoding, which on Windows is
// not UTF-8 for the C library that does the converting: a folder ファーム
// under C:\Tools would be another one. Going through char8_t keeps every
// character.
#pragma once
#include <filesystem>
#include <string>

[[nodiscard]] inline std::filesystem::path PathOfUtf8(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::string Utf8OfPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
