// The shortened status of automatic mode, as the station record keeps it.
#pragma once
#include <cstdint>
#include <string>

#include "package/package_format.h"

// The short form of a status text by its first letters ("Updating..." for
// every "Updat..."), or the text unchanged when no rule matches.
std::string StationShortForm(const std::string& text);

// Which target a step concerns: "" for target 0; "ID:%02d->" / "ID:%02d" for
// a target the package lacks; "%s->" of the name for a switch, else
// "%02d/%02d %s" of done, selected and the name.
std::string StationCaption(const PackageData& package, uint8_t targetId, const std::string& text, uint8_t targetsDone,
                           uint8_t targetsSelected);
