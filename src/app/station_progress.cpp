/*
 * Reduces one run event to a short step text and a target caption, using only the event itself and
 * keeping nothing between calls.
 */
#include "app/station_progress.h"

#include <cstdio>

std::string StationStepText(const RunEvent& event)
{
    const char* shortText = StationShortText(event.activity);
    return shortText ? std::string(shortText) : event.text;
}

std::string StationCaption(const RunEvent& event)
{
    if (event.targetId == 0) return std::string();
    const bool switching = event.activity == RunActivity::Switching;
    // snprintf cuts a long target name to fit, so the caption holds at most 63 characters.
    char caption[64];
    if (!event.targetKnown)
        std::snprintf(caption, sizeof caption, switching ? "ID:%02d->" : "ID:%02d", event.targetId);
    else if (switching)
        std::snprintf(caption, sizeof caption, "%s->", event.targetName.c_str());
    else
        std::snprintf(caption, sizeof caption, "%02d/%02d %s", event.targetsDone, event.targetsSelected,
                      event.targetName.c_str());
    return caption;
}
