// A read-only stdio stream over bytes in memory, so that the readers written
// for files (package header, images, update information) also take bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// nullptr only when the stream cannot be made; close it with fclose. The bytes
// must outlive the stream. No bytes at all read as an empty file.
[[nodiscard]] std::FILE* OpenByteStream(const uint8_t* bytes, std::size_t size);
