#include "platform/file_system.h"

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == PathSeparator);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return EndsWithSeparator(folder) ? folder + name : folder + PathSeparator + name;
}
