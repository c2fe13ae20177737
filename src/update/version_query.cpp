// The product's model code (from target 01's information frame) and the
// same-version test against the answer to "VI?".
#include <cstdio>
#include <cstring>
#include <string>

#include "update/product_versions.h"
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

bool CUpdateController::IsSameVersion(int row) const
{
    const CTargetProtocol* engine = Engine();
    if (!engine || row < 0 || row >= MaxTargets) return false;
    return IsSameVersionAs(state_.package.targets[size_t(row)], engine->Versions());
}
