/*
 * Finds a built-in page file by scanning the table for an exact path.
 */
#include "page_files.h"

const PageFile* FindPageFile(const std::string& path)
{
    const std::string wanted = path == "/" ? "/index.html" : path;
    for (size_t i = 0; i < PageFileCount; ++i)
        if (wanted == PageFiles[i].path) return &PageFiles[i];
    return nullptr;
}
