#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "package/package_loader.h"
#include "platform/program_folder.h"

std::string WorkFolderFor(bool automaticMode, const std::string& stationFolder)
{
    // ProgramFolder() ends with '/', or is empty when the program's path is unknown:
    // the work folder is then "Work" in the current folder.
    return automaticMode ? stationFolder + "/Work" : ProgramFolder() + "Work";
}

int CreateWorkFolder(bool automaticMode, const std::string& stationFolder, PackageData& data)
{
    data.workFolder = WorkFolderFor(automaticMode, stationFolder);
    // One level only: the parent must exist.
    if (mkdir(data.workFolder.c_str(), 0777) == 0) return 1;
    if (errno != EEXIST) return 0;
    struct stat info;
    return stat(data.workFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1 : 0;
}

void DeleteWorkFiles(const PackageData& data)
{
    for (const TargetEntry& row : data.targets) {
        if (!row.imagePath.empty()) std::remove(row.imagePath.c_str());
    }
    if (!data.parameterFilePath.empty()) std::remove(data.parameterFilePath.c_str());
}
