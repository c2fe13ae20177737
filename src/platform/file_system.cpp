#include "platform/file_system.h"

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == PathSeparator);
}

std::string JoinPath(const std::string& folder, const std::string& name) { return folder + PathSeparator + name; }
