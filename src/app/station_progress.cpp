#include "app/station_progress.h"

#include <cstdio>

namespace {

struct ShortForm {
    const char* prefix;
    const char* shortText;
};

// Tested in this order; the first prefix that matches wins.
constexpr ShortForm ShortForms[] = {
    {"Loadi", "Loading file..."},   {"Reboot(Up", "Reboot update"}, {"Reboot(Bo", "Reboot Bld Mode"},
    {"Reboot(Ap", "Reboot Apl Mode"}, {"Check", "Check comm."},     {"Backu", "Backup para."},
    {"Writi", "Writing para."},     {"Updat", "Updating..."},       {"Pass ", "Pass update"},
    {"Verif", "Verifying..."},      {"Switc", "Switching..."},
};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string StationShortForm(const std::string& text)
{
    for (const ShortForm& form : ShortForms)
        if (StartsWith(text, form.prefix)) return form.shortText;
    return text;
}

std::string StationCaption(const PackageData& package, uint8_t targetId, const std::string& text, uint8_t targetsDone,
                           uint8_t targetsSelected)
{
    if (targetId == 0) return std::string();
    const bool switching = StartsWith(text, "Switc");
    char caption[64];
    const uint8_t row = package.RowOf(targetId);
    if (row == NoRow) {
        std::snprintf(caption, sizeof caption, switching ? "ID:%02d->" : "ID:%02d", targetId);
    } else {
        const std::string& name = package.targets[row].name;
        if (switching)
            std::snprintf(caption, sizeof caption, "%s->", name.c_str());
        else
            std::snprintf(caption, sizeof caption, "%02d/%02d %s", targetsDone, targetsSelected, name.c_str());
    }
    return caption;
}
