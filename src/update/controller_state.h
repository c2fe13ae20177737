// The controller state: everything the operations of the program read and
// write. CUpdaterDlg holds exactly one.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "package/package_format.h"
#include "update/kept_parameter_block.h"

enum LinkType : int { LinkNone = -1, LinkRS232C = 0, LinkEthernet = 1, LinkIEEE1394 = 2 };

constexpr int CheckModeVerify = 0;
constexpr int CheckModeSum = 1;
constexpr int OperationModeAll = 0;
constexpr int OperationModeSelect = 1;

// The controller state in four parts, each with the one reset that clears it.

// What the operator chose (bound to the dialog's controls).
struct OperatorSettings {
    int linkType = LinkRS232C;
    int comPortIndex = 0;                              // Port list entry: 0..7 = COM1..COM8, then the detected ports
    std::string comPortDevice;                         // the device of an entry past COM8; empty for COM1..COM8
    int baudIndex = 4;                                 // 0..4 = 9600..115200
    std::array<uint8_t, 4> ipAddress{192, 168, 0, 1};  // value of the IP address control
    std::string portText = "5000";
    int checkMode = CheckModeSum;
    int operationMode = OperationModeAll;
    bool backupParameters = false;
    bool skipSameVersion = true;
    std::array<bool, MaxTargets> targetSelected{};
    std::string packagePath;
    std::string packageKeyText;       // empty: no package is loaded
    std::string modelNameCopy;        // edit 1006
    std::string packageRevisionCopy;  // edit 1007

    // The choices that belong to a package, before another is loaded: no key
    // or header copies, no row selected, All, no skip, no backup, and the
    // check mode the caller starts from. The link settings and the path stay.
    void ForgetPackage(int startCheckMode);
};

// The loaded package and what was unpacked from it.
struct PackageState {
    PackageData package;

    // No package: empty work folder and parameter file, header texts and
    // numbers, linkFlags 7, every row empty, every map entry 0xFF.
    void Reset();
};

// What one operation counts, learns and keeps quiet.
struct RunState {
    uint8_t targetsSelected = 0;
    uint8_t targetsDone = 0;
    int statusQuiet = 0;
    int alertQuiet = 0;
    std::array<uint8_t, 4> ipOctets{};
    uint32_t parameterAddress = 0;
    uint32_t parameterEndAddress = 0;
    std::string productModelCode;
    // The block this run's backup stored in parameter.bin. Its mark is on
    // disk before target 01's area is declared; once the area is accepted the
    // target may erase the block, so from then on a failed run keeps the
    // block and its mark for a later restore. Before that a failure removes both.
    bool parameterBlockStored = false;
    bool parameterMarkWritten = false;
    bool parameterBlockAtRisk = false;
    KeptBlockMark parameterMark;
    // A line the next result shows after its text: what the system said
    // about a file the run could not write. Cleared by that result.
    std::string resultDetail;

    // No counts, nothing quiet, no parameter block address learnt.
    void Reset();
};

// Automatic mode: the station from the command line and its files.
struct StationPaths {
    int automaticMode = 0;
    int stationNumber = 0;
    std::string stationFolder;
    std::string infoFilePath;
    std::string infoIpAddress;
    int infoSkip = 0;
    std::string packageFolder;
    std::string infoPackagePath;
    std::string logFilePath;

    // Nothing read or found yet, the package searched on `drive`; the mode
    // and the station number (the command line's) stay.
    void Reset(const std::string& drive);
};

// Everything the operations of the program read and write; CUpdaterDlg holds
// exactly one. Its parts are reached by their fields as one state.
struct ControllerState : OperatorSettings, PackageState, RunState, StationPaths {};

// "%d.%d.%d.%d" of four octets.
std::string HostText(const std::array<uint8_t, 4>& octets);
// Leading decimal digits of a text; 0 when it does not start with a digit.
uint16_t PortNumberOf(const std::string& text);
