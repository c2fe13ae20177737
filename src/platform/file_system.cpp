/*
 * Path handling on the text alone, without a look at the disk.
 */
#include "platform/file_system.h"

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '/' || path.back() == PathSeparator);
}

char SeparatorFor(const std::string& folder)
{
    // A backslash is looked for first, so a folder that mixes both kinds goes on with '\'.
    if (folder.find('\\') != std::string::npos) return '\\';
    return folder.find('/') != std::string::npos ? '/' : PathSeparator;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder + SeparatorFor(folder) + name;
}
