#include "update/product_versions.h"

#include <cstdio>
#include <cstring>

#include "update/run_rules.h"

namespace {

std::string FieldText(const char (&field)[21]) { return std::string(field, strnlen(field, sizeof field)); }

std::string PackageVersionOf(const TargetEntry& entry)
{
    return entry.versionLabel.empty() ? entry.versionText : entry.versionLabel;
}

}  // namespace

std::string ProductVersionOf(const TargetEntry& entry, const VersionTable& versions)
{
    if (entry.targetId < 1 || entry.targetId > MaxTargets) return std::string();
    const size_t k = size_t(entry.targetId - 1);
    // A label is compared with the primary text of a bootloader, else the secondary.
    if (!entry.versionLabel.empty() && entry.imageKind != ImageKindBootloader) return FieldText(versions.secondary[k]);
    return FieldText(versions.primary[k]);
}

bool IsSameVersionAs(const TargetEntry& entry, const VersionTable& versions)
{
    const std::string reported = ProductVersionOf(entry, versions);
    if (!entry.versionLabel.empty()) return entry.versionLabel == reported;
    // "01.23" is reported by the product as "0123". A row without a version
    // text cannot be told to be the same: a target the answer does not
    // mention also has an empty text.
    std::string packed = entry.versionText;
    if (packed.size() > 2) packed.erase(2, 1);
    return !packed.empty() && packed == reported;
}

std::vector<ProductVersionRow> CompareProductVersions(const PackageData& package, const VersionTable* versions,
                                                      LinkKind kind)
{
    std::vector<ProductVersionRow> rows;
    for (const TargetEntry& entry : package.targets) {
        if (entry.targetId == 0) continue;
        ProductVersionRow row;
        row.targetId = entry.targetId;
        row.name = entry.name;
        row.imageKind = ImageKindSuffix(entry.imageKind);
        row.packageVersion = PackageVersionOf(entry);
        const std::string why = RowLinkRefusal(entry, kind);
        if (!why.empty()) row.unreachable = std::string("not written over ") + LinkDisplayName(kind) + ": " + why;
        if (versions) {
            row.productVersion = ProductVersionOf(entry, *versions);
            row.match = IsSameVersionAs(entry, *versions) ? VersionMatch::Same
                        : row.productVersion.empty()      ? VersionMatch::NotReported
                                                          : VersionMatch::Different;
        }
        rows.push_back(row);
    }
    return rows;
}

const char* VersionMatchName(VersionMatch match)
{
    switch (match) {
    case VersionMatch::Same: return "same";
    case VersionMatch::Different: return "different";
    case VersionMatch::NotReported: return "not reported";
    case VersionMatch::Unknown: return "unknown";
    }
    return "unknown";
}

std::string ProductVersionsText(const ProductVersions& versions)
{
    std::string text = versions.answered ? "The product's versions, asked over " + versions.link + ":\n"
                                         : "The product did not tell its versions over " + versions.link + ": " +
                                               versions.failure + "\n";
    if (versions.rows.empty()) return text + "Update file is not selected !\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-15s %-20s %-20s %s\n", "ID:TargetName", "Package", "Product", "Compared");
    text += line;
    for (const ProductVersionRow& row : versions.rows) {
        char label[48];
        std::snprintf(label, sizeof label, "%02d:%s%s", row.targetId, row.name.c_str(), row.imageKind.c_str());
        std::string note = VersionMatchName(row.match);
        if (!row.unreachable.empty()) note += "; " + row.unreachable;
        const std::string product = row.productVersion.empty() ? "-" : row.productVersion;
        std::snprintf(line, sizeof line, "%-15s %-20s %-20s ", label, row.packageVersion.c_str(), product.c_str());
        text += line + note + "\n";
    }
    return text;
}

std::string ShownAnswerLine(const CTargetProtocol& engine)
{
    const uint8_t* bytes = engine.ReceiveBuffer();
    const uint32_t count = engine.ReceivedCount();
    std::string text;
    for (uint32_t k = 0; k < count && k < 120; ++k) {
        const uint8_t c = bytes[k];
        if (c >= 0x20 && c < 0x7F) {
            text += char(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return count > 120 ? text + "..." : text;
}

