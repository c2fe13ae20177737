#include "package/package_loader.h"

#include <sys/stat.h>

namespace {

enum LoadState {
    LoadCreateWorkFolder = 0,
    LoadOpenPackage = 1,
    LoadReadHeader = 2,
    LoadExtractImages = 3,
    LoadDone = 4,
};

// LoadPackage's own error codes, E0 to E3, and their messages.
const char* LoadErrorMessage(int code)
{
    switch (code) {
    case 0: return "Processing error of create work directory!";
    case 1: return "Processing error of open update file!";
    case 2: return "Processing error of file header reading!";
    default: return "Processing error of firmware data reading!";
    }
}

// A folder opens like a file here but reads as nothing: refuse it at the open.
std::FILE* OpenPackageFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info;
    if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(file);
        file = nullptr;
    }
    return file;
}

}  // namespace

int LoadPackage(const std::string& packagePath, bool automaticMode, const std::string& stationFolder,
                PackageData& data, ILoaderOwner& owner)
{
    std::FILE* file = nullptr;
    int error = -1;
    int state = LoadCreateWorkFolder;
    while (state != LoadDone && error < 0) {
        switch (state) {
        case LoadCreateWorkFolder:
            owner.ShowProgress(0, "Loading of update file...", 0, 0);
            if (CreateWorkFolder(automaticMode, stationFolder, data)) state = LoadOpenPackage;
            else error = 0;
            break;
        case LoadOpenPackage:
            file = OpenPackageFile(packagePath);
            if (file) state = LoadReadHeader;
            else error = 1;
            break;
        case LoadReadHeader:
            if (ReadPackageHeader(file, data, owner)) state = LoadExtractImages;
            else error = 2;
            break;
        case LoadExtractImages:
            if (ExtractImages(file, data, owner)) state = LoadDone;
            else error = 3;
            break;
        default:
            error = 3;
            break;
        }
    }
    if (error >= 0) owner.ShowErrorMessage(LoadErrorMessage(error));
    if (file) std::fclose(file);
    owner.CloseStatusWindow();
    return error < 0 ? 1 : 0;
}
