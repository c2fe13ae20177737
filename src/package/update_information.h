// The station's update-information file and the paths of automatic mode.
//
// The file is read as bytes, line by line; a line is "key;value". Three keys
// are recognised (IPAddress, Skip, Drive) and the file must hold exactly three
// recognised lines. A later line for a key overrides an earlier one.
//
// Results: 1 success, 0 failure; paths as text.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int MaxInfoLine = 255;  // bytes of one line, without its line end
constexpr int RequiredInfoLines = 3;
constexpr std::size_t MaxInfoFileSize = 1u << 20;  // far beyond three short lines
constexpr const char* InfoFileBaseName = "UpdateInformation";

struct UpdateInformation {
    std::string ipAddress;      // infoIpAddress
    int skip = 0;               // infoSkip: 1 exactly when Skip is "ON"
    std::string packageFolder;  // Drive; the caller sets the default (the program's drive)
};

// "%s%02d": the program's folder (with its trailing '/') and the station number.
[[nodiscard]] std::string StationFolderFor(const std::string& programFolder, int stationNumber);
// "%s/%s%02d.txt": the station folder, "UpdateInformation" and the station number.
[[nodiscard]] std::string InfoFilePathFor(const std::string& stationFolder, int stationNumber);

// Applies the file's lines to info. 1 when the file was read, holds exactly
// three recognised lines and an IPAddress of four decimal numbers 0-255;
// 0 otherwise, and info is then left unchanged.
// problem, when given, gets why not: the system's reason, or the line at fault
// with its number and text.
[[nodiscard]] int ReadUpdateInformationFile(const std::string& path, UpdateInformation& info,
                                            std::string* problem = nullptr);
// The same rules over the file's bytes in memory: UTF-8 when they are valid
// UTF-8 (a byte-order mark is passed over), else Shift_JIS, turned into UTF-8.
[[nodiscard]] int ReadUpdateInformationBytes(const uint8_t* bytes, std::size_t size, UpdateInformation& info,
                                             std::string* problem = nullptr);
// The rules over an open stream (read to its end, not closed), its values
// taken as they are or, with shiftJis, from code page 932 into UTF-8.
[[nodiscard]] int ReadUpdateInformationStream(std::FILE* file, UpdateInformation& info, std::string* problem = nullptr,
                                              bool shiftJis = false);

// Four decimal numbers 0-255 separated by points, nothing else. 1/0.
[[nodiscard]] int ParseIpAddress(const std::string& text, std::array<uint8_t, 4>& octets);

// The .bin files of packageFolder that are regular files, taken in name
// order; the last one wins. 1 and packagePath set when there is one, else 0
// and problem, when given, says why (the folder and the system's reason).
[[nodiscard]] int FindPackageFile(const std::string& packageFolder, std::string& packagePath,
                                  std::string* problem = nullptr);
