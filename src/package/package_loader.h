// LoadPackage: reads and checks the package header, fills the package data
// and unpacks every image into its own file in the work folder.
//
// Results: 1 success, 0 failure (after the loader's message).
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "package/loader_owner.h"
#include "package/package_format.h"
#include "package/signature_check.h"

// The work folder: "<program folder>Work" in interactive mode,
// "<stationFolder>/Work" in automatic mode.
[[nodiscard]] std::string WorkFolderFor(bool automaticMode, const std::string& stationFolder);
// Every work folder of the program folder: the interactive one and each
// station's (01 to 20), whether it exists or not.
[[nodiscard]] std::vector<std::string> ProgramWorkFolders();

// 1 success, 0 failure (after the specific message and the loader's own).
// The data has been reset by the caller; rows filled before a failure stay.
// With trusted keys the package must carry a matching signature by one of
// them; a refusal shows the open failure's message with the reason after it,
// keeps that reason in data.signature.refusal and leaves no unpacked image.
[[nodiscard]] int LoadPackage(const std::string& packagePath, bool automaticMode, const std::string& stationFolder,
                              PackageData& data, ILoaderOwner& owner, const SignaturePolicy& policy = {});

// The status line of a load without trusted keys.
[[nodiscard]] std::string SignatureOffText(const std::string& trustedKeysFolder);

// Steps of LoadPackage, 1/0 each. CreateWorkFolder also makes sure the folder
// can be written; on failure problem says which folder and why.
[[nodiscard]] int CreateWorkFolder(bool automaticMode, const std::string& stationFolder, PackageData& data,
                                   std::string& problem);
[[nodiscard]] int ReadPackageHeader(std::FILE* file, PackageData& data, ILoaderOwner& owner);
// ExtractImages unpacks each image into the stream create makes for the row's
// imagePath (nullptr: it cannot be created); without one, into that file.
using ImageFileCreator = std::function<std::FILE*(const std::string& path)>;
[[nodiscard]] int ExtractImages(std::FILE* file, PackageData& data, ILoaderOwner& owner,
                                const ImageFileCreator& create = {});

// Deletes every row's unpacked image and, when set, the parameter file.
void DeleteWorkFiles(const PackageData& data);
