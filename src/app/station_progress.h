// The shortened status of automatic mode, as the station record keeps it.
#pragma once
#include <string>

#include "report/run_event.h"

// The short form of a status event's activity ("Updating..." for every
// update text), or its text unchanged where the activity has none.
std::string StationStepText(const RunEvent& event);

// Which target a step concerns: "" for target 0; "ID:%02d->" / "ID:%02d" for
// a target the package lacks; "%s->" of the name for a switch, else
// "%02d/%02d %s" of done, selected and the name.
std::string StationCaption(const RunEvent& event);
