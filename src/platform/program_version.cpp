#include "platform/program_version.h"

#include <cstdio>

std::string VersionText(const std::string& program)
{
    // The first line has the form help2man and packagers expect: NAME (PACKAGE) VERSION.
    char key[32];
    std::snprintf(key, sizeof key, "0x%08lX", static_cast<unsigned long>(KESTRUNE_PACKAGE_KEY));
    return program + " (Kestrune) " KESTRUNE_VERSION "\npackage key " + key + "\n";
}
