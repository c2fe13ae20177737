#include <cerrno>
#include <cstdio>
#include <cstring>

#include "package/package_loader.h"
#include "package/update_information.h"
#include "platform/file_system.h"
#include "platform/program_folder.h"

std::string WorkFolderFor(bool automaticMode, const std::string& stationFolder)
{
    // ProgramFolder() ends with '/', or is empty when the program's path is unknown:
    // the work folder is then "Work" in the current folder.
    return automaticMode ? JoinPath(stationFolder, "Work") : ProgramFolder() + "Work";
}

std::vector<std::string> ProgramWorkFolders()
{
    std::vector<std::string> folders{WorkFolderFor(false, std::string())};
    for (int station = 1; station <= 20; ++station)
        folders.push_back(WorkFolderFor(true, StationFolderFor(ProgramFolder(), station)));
    return folders;
}

int CreateWorkFolder(bool automaticMode, const std::string& stationFolder, PackageData& data, std::string& problem)
{
    data.workFolder = WorkFolderFor(automaticMode, stationFolder);
    auto fail = [&](const char* what, const char* reason) {
        problem = "The work folder " + data.workFolder + " " + what + ": " + reason +
                  "\n(KESTRUNE_HOME can name another program folder)";
        return 0;
    };
    // Whoever else may change the station folder or the work folder could
    // swap the images or the parameter block between their unpacking and their use.
    auto openToOthers = [&](const char* which, const std::string& folder) {
        const std::string open = FolderOpenToOthers(folder);
        if (!open.empty()) problem = std::string("The ") + which + " folder " + folder + " " + open;
        return !open.empty();
    };
    if (automaticMode && openToOthers("station", stationFolder)) return 0;
    // One level only: the parent must exist.
    if (const int made = MakeFolder(data.workFolder)) {
        if (made != EEXIST) return fail("cannot be created", std::strerror(made));
        if (!IsFolder(data.workFolder)) return fail("cannot be created", "a file of that name is in the way");
    }
    if (openToOthers("work", data.workFolder)) return 0;
    // A folder that exists but cannot take the images would only fail later,
    // at the first image, with a message that reads like a broken package.
    if (const int denied = CheckFolderWritable(data.workFolder))
        return fail("cannot be written", std::strerror(denied));
    return 1;
}

void DeleteWorkFiles(const PackageData& data)
{
    for (const TargetEntry& row : data.targets) {
        if (!row.imagePath.empty()) std::remove(row.imagePath.c_str());
    }
    if (!data.parameterFilePath.empty()) std::remove(data.parameterFilePath.c_str());
}
