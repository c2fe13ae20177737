// The automatic run of a production station: read the station's
// update-information file, find and load the package it names, update the
// product over Ethernet and quit. Progress and results go to the station
// table, failures to the error log.
#include "app/updater_dlg.h"

#include <cstdio>

#include "package/package_signature.h"
#include "package/update_information.h"
#include "platform/program_folder.h"
#include "report/error_codes.h"

namespace {

constexpr const char* LoadingInfoText = "Loading of update info file...";
constexpr const char* InfoOpenErrorText = "Processing error of Open update info file!";
constexpr const char* InfoReadErrorLog = "Update information file reading error!";
constexpr const char* PackageMissingLog = "Update file is not found!";
constexpr const char* PackageReadErrorLog = "Update file reading error!";

enum AutomaticState {
    AutoPreparePaths = 0,
    AutoReadInformation = 1,
    AutoFindPackage = 2,
    AutoApplyInformation = 3,
    AutoLoadPackage = 4,
    AutoUpdate = 5,
    AutoEnd,
    AutoInfoReadError,     // E1
    AutoPackageMissing,    // E2
    AutoPackageReadError,  // E4
};

}  // namespace

void CUpdaterDlg::PrepareStationPaths()
{
    const std::string programFolder = ProgramFolder();
    state_.StationPaths::Reset(ProgramDrive());
    if (state_.automaticMode == 1 && CStationTable::IsStation(state_.stationNumber)) {
        state_.stationFolder = StationFolderFor(programFolder, state_.stationNumber);
        state_.infoFilePath = InfoFilePathFor(state_.stationFolder, state_.stationNumber);
    }
}

std::string CUpdaterDlg::StationArgument() const
{
    char text[8];
    std::snprintf(text, sizeof text, "/%02d", state_.stationNumber & 0xFF);
    return text;
}

void CUpdaterDlg::RunAutomatic()
{
    automaticRun_ = true;
    stationProblem_.clear();
    recorder_.Begin(StationArgument(), controller_);
    int state = AutoPreparePaths;
    const char* failureLog = nullptr;
    while (state != AutoEnd) {
        switch (state) {
        case AutoPreparePaths:
            PrepareStationPaths();
            state = AutoReadInformation;
            break;
        case AutoReadInformation: state = ReadUpdateInformation() ? AutoFindPackage : AutoInfoReadError; break;
        case AutoFindPackage: state = FindPackageFile() ? AutoApplyInformation : AutoPackageMissing; break;
        case AutoApplyInformation:
            ApplyUpdateInformation();
            state = AutoLoadPackage;
            break;
        case AutoLoadPackage: {
            keepingLoadMessages_ = true;
            loadMessages_.clear();
            const int loaded = LoadPackage();
            keepingLoadMessages_ = false;
            if (loaded) {
                ShowTargetList();
                ApplyPackageOptions();
                UpdateControlStates();
                // A station's product is on the network: a package that does
                // not allow Ethernet must not move the run to a serial port
                // (every station of the line would write the same COM1).
                if (state_.linkType != LinkEthernet) {
                    stationProblem_ = state_.packagePath + ": the package does not allow Ethernet, and a station "
                                                           "writes over Ethernet only";
                    state = AutoPackageReadError;
                    break;
                }
                // The line's record of which release this station writes.
                if (state_.package.signature.verified)
                    StoreStationError(
                        SignedPackageText(state_.package.signature.keyId, state_.package.signature.trustedComment));
                state = AutoUpdate;
            } else {
                stationProblem_ = state_.packagePath + ": " + loadMessages_;
                state = AutoPackageReadError;
            }
            break;
        }
        case AutoUpdate:
            RunStationUpdate();
            state = AutoEnd;
            break;
        case AutoInfoReadError:
            failureLog = InfoReadErrorLog;
            state = AutoEnd;
            break;
        case AutoPackageMissing:
            failureLog = PackageMissingLog;
            state = AutoEnd;
            break;
        case AutoPackageReadError:
            failureLog = PackageReadErrorLog;
            state = AutoEnd;
            break;
        default: state = AutoEnd; break;
        }
    }
    if (failureLog) {
        // A refused signature says why after the log text, in the record and the log.
        const std::string& refusal = state_.package.signature.refusal;
        if (failureLog == PackageReadErrorLog && !refusal.empty())
            ReportStationFailure(std::string(failureLog) + " " + refusal, 1, 0);
        else
            ReportStationFailure(failureLog, 1, 0, stationProblem_);
        ReportResult(ResultFileReadError);
    }
    recorder_.End(controller_);
    Quit();
}

void CUpdaterDlg::RunStationUpdate()
{
    stationUpdating_ = true;
    stationFailureReported_ = false;
    stationTarget_ = 0;
    // Its result reaches the station record through ReportResult.
    OnUpdate();
    stationUpdating_ = false;
}

int CUpdaterDlg::ReadUpdateInformation()
{
    ShowProgress(0, RunActivity::Loading, LoadingInfoText, 0, 0);
    UpdateInformation info;
    info.ipAddress = state_.infoIpAddress;
    info.skip = state_.infoSkip;
    info.packageFolder = state_.packageFolder;
    std::string problem;
    if (!ReadUpdateInformationFile(state_.infoFilePath, info, &problem)) {
        stationProblem_ = state_.infoFilePath + ": " + problem;
        // alertQuiet is not set yet, so this alert is shown.
        ShowErrorMessage(InfoOpenErrorText);
        ReportResult(ResultFileReadError);
        CloseStatusWindow();
        return 0;
    }
    state_.infoIpAddress = info.ipAddress;
    state_.infoSkip = info.skip;
    state_.packageFolder = info.packageFolder;
    CloseStatusWindow();
    return 1;
}

int CUpdaterDlg::FindPackageFile()
{
    return ::FindPackageFile(state_.packageFolder, state_.infoPackagePath, &stationProblem_);
}

void CUpdaterDlg::ApplyUpdateInformation()
{
    using namespace ControlId;
    // 1. Ethernet; the serial lists at COM1 and 115200 bps.
    state_.linkType = LinkEthernet;
    state_.comPortIndex = 0;
    state_.baudIndex = 4;

    // 2. The address, already checked to be four numbers 0-255.
    std::array<uint8_t, 4> octets{};
    if (ParseIpAddress(state_.infoIpAddress, octets)) {
        state_.ipAddress = octets;
        state_.ipOctets = octets;
    }

    // 3.
    state_.portText = "5000";
    state_.packagePath = state_.infoPackagePath;

    // 4. to 7. No package shown, no row selectable, Sum and All, no skip or
    // backup, no package data: the reset of every package choice.
    ForgetPackage(CheckModeSum);

    // 8. From now on no Status window and no alert box.
    state_.statusQuiet = 1;
    state_.alertQuiet = 1;

    // 9.
    PutControls();
    OnLinkTypeChanged();
}
