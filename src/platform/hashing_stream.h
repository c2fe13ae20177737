// A read-only stream over an open file that hands every byte it reads to a
// sink, so that whatever reads the stream and the sink see the same bytes.
//
// Results: the stream, or nullptr on failure.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

using ByteSink = std::function<void(const uint8_t* bytes, std::size_t count)>;

// Takes ownership of source: closing the stream closes it. nullptr on
// failure (source is then closed too).
[[nodiscard]] std::FILE* OpenHashingStream(std::FILE* source, ByteSink sink);
