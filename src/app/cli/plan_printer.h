// What `kestrune-cli plan` prints: the run an update would make, as a table
// for people or as one JSON object for tools.
#pragma once
#include <string>

#include "update/controller_state.h"
#include "update/run_plan.h"

std::string PlanText(const RunPlan& plan, const ControllerState& state);
std::string PlanJson(const RunPlan& plan, const ControllerState& state);
