// The headers of every reply of the page server, the library's and the
// gate's own refusals alike.
#pragma once
#include <cstddef>

struct PageHeader {
    const char* name;
    const char* value;
};

extern const PageHeader PageHeaders[];
extern const size_t PageHeaderCount;
