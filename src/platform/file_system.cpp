#include "platform/file_system.h"

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == PathSeparator);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    const bool backslashes = folder.find('\\') != std::string::npos;
    const bool slashes = folder.find('/') != std::string::npos;
    const char separator = backslashes ? '\\' : slashes ? '/' : PathSeparator;
    return folder + separator + name;
}
