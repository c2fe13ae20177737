// The page's own files, built into the program (see embed_page.cmake): the
// only files the page server ever sends.
#pragma once
#include <cstddef>
#include <string>

struct PageFile {
    const char* path;  // "/index.html"
    const char* contentType;
    const unsigned char* data;
    size_t size;
};

extern const PageFile PageFiles[];
extern const size_t PageFileCount;

// The file for a decoded request path ("/" is "/index.html"), or nullptr.
const PageFile* FindPageFile(const std::string& path);
