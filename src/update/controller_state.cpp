/*
 * Puts the controller's groups of state back to their starting values, each group by its own
 * method, so that one can be cleared without the others.
 */
#include "update/controller_state.h"

void OperatorSettings::ForgetPackage(int startCheckMode)
{
    packageKeyText.clear();
    modelNameCopy.clear();
    packageRevisionCopy.clear();
    targetSelected.fill(false);
    checkMode = startCheckMode;
    operationMode = OperationModeAll;
    skipSameVersion = false;
    backupParameters = false;
}

void PackageState::Reset()
{
    package.workFolder.clear();
    package.parameterFilePath.clear();
    ResetPackageData(package);
}

void RunState::Reset()
{
    targetsSelected = 0;
    targetsDone = 0;
    // CheckCommunication holds both quiet flags at 1 while it runs; clearing them here lets texts
    // and alerts through again.
    statusQuiet = 0;
    alertQuiet = 0;
    parameterAddress = 0;
    parameterEndAddress = 0;
    resultDetail.clear();
}

void StationPaths::Reset(const std::string& drive)
{
    infoFilePath.clear();
    logFilePath.clear();
    infoIpAddress.clear();
    stationFolder.clear();
    infoPackagePath.clear();
    infoSkip = 0;
    // The one path that is not emptied: it starts at the drive the caller gives.
    packageFolder = drive;
}
