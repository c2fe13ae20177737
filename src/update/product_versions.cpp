#include "update/product_versions.h"

#include <cstdio>
#include <cstring>

#include "platform/shift_jis_text.h"
#include "update/run_rules.h"

namespace {

// strnlen stops at the field's 21 bytes, so a field filled without a terminator is not read past
// its end.
std::string FieldText(const char (&field)[21]) { return std::string(field, strnlen(field, sizeof field)); }

std::string PackageVersionOf(const TargetEntry& entry)
{
    return entry.versionLabel.empty() ? entry.versionText : entry.versionLabel;
}

// A long record's fields are blank-padded to 20 characters.
std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A short record's four characters in the package's form: "0123" as "01.23".
std::string VersionTextForm(const std::string& packed)
{
    return packed.size() == 4 ? packed.substr(0, 2) + "." + packed.substr(2) : packed;
}

// What the product reports for the row, for people, and the package's version
// in the same form. The text the same-version test compares with comes first;
// when the product left it empty the other text of the ID is shown, so a
// labelled row answered with a short record is not taken for unreported.
void ShowProductVersion(const TargetEntry& entry, const VersionTable& versions, ProductVersionRow& row)
{
    const size_t k = size_t(entry.targetId - 1);
    const std::string primary = FieldText(versions.primary[k]);
    const std::string secondary = FieldText(versions.secondary[k]);
    bool fromPrimary = !ComparesSecondaryText(entry);
    std::string shown = fromPrimary ? primary : secondary;
    if (shown.empty()) {
        fromPrimary = !fromPrimary;
        shown = fromPrimary ? primary : secondary;
    }
    const bool shortForm = fromPrimary && shown.size() == 4;
    row.productVersion = ProductTextToUtf8(shortForm ? VersionTextForm(shown) : Trimmed(shown));
    if (shortForm && !entry.versionText.empty()) row.packageVersion = entry.versionText;
}

}  // namespace

std::string ProductVersionOf(const TargetEntry& entry, const VersionTable& versions)
{
    if (entry.targetId < 1 || entry.targetId > MaxTargets) return std::string();
    const size_t k = size_t(entry.targetId - 1);
    return FieldText(ComparesSecondaryText(entry) ? versions.secondary[k] : versions.primary[k]);
}

bool ComparesSecondaryText(const TargetEntry& entry)
{
    // A label is compared with the primary text of a bootloader, else the secondary.
    return !entry.versionLabel.empty() && entry.imageKind != ImageKindBootloader;
}

bool IsSameVersionAs(const TargetEntry& entry, const VersionTable& versions)
{
    const std::string reported = ProductVersionOf(entry, versions);
    // A label must match exactly, with no repacking. Since it is not empty here, an empty report
    // cannot pass as the same.
    if (!entry.versionLabel.empty()) return entry.versionLabel == reported;
    // "01.23" is reported by the product as "0123". A row without a version
    // text cannot be told to be the same: a target the answer does not
    // mention also has an empty text.
    std::string packed = entry.versionText;
    // Removes the third character whatever it is, so "01.23" becomes "0123"; a text of one or two
    // characters is compared as it stands.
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
        if (versions && entry.targetId <= MaxTargets) {
            ShowProductVersion(entry, *versions, row);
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
    // Reached only by a value outside the enumerators.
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
        // Columns are padded but not cut, so a label such as "01:NAME(b)" longer than 15
        // characters pushes the later columns right. Over-long text is cut at the buffer's size.
        std::snprintf(label, sizeof label, "%02d:%s%s", row.targetId, row.name.c_str(), row.imageKind.c_str());
        std::string note = VersionMatchName(row.match);
        if (!row.unreachable.empty()) note += "; " + row.unreachable;
        const std::string product = row.productVersion.empty() ? "-" : row.productVersion;
        std::snprintf(line, sizeof line, "%-15s %-20s %-20s ", label, row.packageVersion.c_str(), product.c_str());
        // The note is joined as a string outside the fixed buffer, so a long reason is not cut.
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

