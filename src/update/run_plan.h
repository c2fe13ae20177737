// The run an update would make with the loaded package and the settings,
// worked out without opening a link: its rows in order with their routes,
// speeds, checks and files, and an estimate of its time (the fixed pauses
// plus the line time of every frame at its speed). Built from the same rules
// as the run (update/run_rules.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "update/controller_state.h"
#include "update/run_rules.h"

struct PlanRow {
    int row = 0;
    uint8_t targetId = 0;
    std::string name;
    std::string version;            // the package's version text
    bool networkModule = false;     // through the module's bootloader and TFTP
    bool sameVersionAsked = false;  // passed when the product says it carries the version
    std::string route;
    bool routeOk = true;         // false: the run stops at this row without a frame
    std::vector<RouteHop> hops;  // the 'X' frames before the row
    int baudIndex = -1;          // RS-232C: the speed the row is written at
    PostWriteCheckChoice check = CheckChoiceNone;
    std::string moduleFile;   // network module: the TFTP file name
    bool backup = false;      // the parameter block is read before and written back after
    uint32_t imageBytes = 0;  // bytes of the image that go to the target
    uint32_t frames = 0;      // program frames (network module: TFTP DATA packets)
    double pauseSeconds = 0;
    double lineSeconds = 0;
};

struct RunPlan {
    bool serial = true;
    uint8_t linkByte = 0;             // in every 'X' frame
    std::string refusal;              // not empty: the run would not start, and why
    bool askVersions = false;         // "VI?" before the reboot into update mode
    int connectBaudIndex = 0;         // RS-232C: the speed the targets are connected at
    std::vector<PlanRow> rows;        // in the order the run takes them
    bool stopsEarly = false;          // a row's route fails: the rows after it are not taken
    std::vector<LeftOutRow> leftOut;  // the package's targets the link cannot write
    std::string keptBlock;            // not empty: a kept parameter block would refuse the update, and why
    double pauseSeconds = 0;          // the whole run's fixed pauses
    double lineSeconds = 0;           // the whole run's line time
    double EstimateSeconds() const { return pauseSeconds + lineSeconds; }
};

// The plan of an update with the state as the Update command would take it.
RunPlan PlanUpdate(const ControllerState& state);
