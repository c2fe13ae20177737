// Placeholder until the package loader lands.
#include "package/package_loader.h"

#include "platform/program_folder.h"

// ProgramFolder() has to end with a separator, as "Work" is joined straight to it; stationFolder
// is given without one.
std::string WorkFolderFor(bool automaticMode, const std::string& stationFolder)
{
    return automaticMode ? stationFolder + "/Work" : ProgramFolder() + "Work";
}
int LoadPackage(const std::string&, bool, const std::string&, PackageData&, ILoaderOwner& owner)
{
    owner.ShowErrorMessage("Processing error of open update file!");
    return 0;
}
int CreateWorkFolder(bool, const std::string&, PackageData&) { return 0; }
int ReadPackageHeader(std::FILE*, PackageData&, ILoaderOwner&) { return 0; }
int ExtractImages(std::FILE*, PackageData&, ILoaderOwner&) { return 0; }
void DeleteWorkFiles(const PackageData&) {}

#include "package/image_check.h"
// Fails, but still sets both results to 0, so a caller that reads them finds defined values.
// Neither pointer may be null.
int LoadImageAndCheck(const TargetEntry&, uint8_t*, uint32_t* length, uint32_t* sum)
{
    *length = 0;
    *sum = 0;
    return 0;
}
uint32_t ImageByteSum(const uint8_t*, uint32_t) { return 0; }
// Returns 0 and leaves the caller's result variable untouched.
int ImageCrc32(const uint8_t*, uint32_t, uint32_t*) { return 0; }
