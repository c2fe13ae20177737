// The product's model code (from target 01's information frame) and the
// same-version test against the answer to "VI?".
#include <cstdio>
#include <cstring>
#include <string>

#include "update/update_controller.h"

int CUpdateController::ReadProductInfo()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const uint8_t slots = state_.package.header.infoSlotCount;
    if (!engine->RequestInfo(1, 0, 0, slots)) return 0;
    const TargetInfo info = engine->ParseInfo(slots);
    // Only the low 16 bits carry the model code.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(info.code & 0xFFFFu));
    state_.productModelCode = text;
    return 1;
}

namespace {

std::string VersionText(const char (&field)[21]) { return std::string(field, strnlen(field, sizeof field)); }

}  // namespace

bool CUpdateController::IsSameVersion(int row) const
{
    const CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return false;
    const TargetEntry& entry = state_.package.targets[size_t(row)];
    if (entry.targetId < 1 || entry.targetId > MaxTargets) return false;
    const VersionTable& versions = engine->Versions();
    const std::string primary = VersionText(versions.primary[entry.targetId - 1]);
    const std::string secondary = VersionText(versions.secondary[entry.targetId - 1]);

    // "01.23" is reported by the product as "0123".
    std::string packed = entry.versionText;
    if (packed.size() > 2) packed.erase(2, 1);

    // A row without a version text cannot be told to be the same: a target
    // the answer does not mention also has an empty text.
    const std::string& label = entry.versionLabel;
    if (label.empty()) return !packed.empty() && packed == primary;
    if (entry.imageKind == ImageKindBootloader) return label == primary;
    return label == secondary;
}
