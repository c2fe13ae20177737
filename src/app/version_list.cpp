/*
 * Builds the text of the package's version list and shows it, and asks the connected product for
 * its own versions. The package list is made from the loaded data alone, while the product's
 * versions need the link chosen in the controls.
 */
#include "app/version_list.h"

#include <cstdio>

#include "app/updater_dlg.h"
#include "package/package_signature.h"

std::string VersionListText(const PackageData& package)
{
    std::string list;
    for (const TargetEntry& row : package.targets) {
        if (row.targetId == 0) continue;
        // The heading waits for the first filled row, so a list still empty after the loop means
        // that no row was filled.
        if (list.empty()) list = "ID:TargetName   Version\r\n";
        char label[64];
        std::snprintf(label, sizeof label, "%02d:%s%s", row.targetId, row.name.c_str(), ImageKindSuffix(row.imageKind));
        const std::string& version = row.versionLabel.empty() ? row.versionText : row.versionLabel;
        char line[128];
        std::snprintf(line, sizeof line, "%-15s %-20s\r\n", label, version.c_str());
        list += line;
    }
    if (list.empty()) return "Update file is not selected !";
    // Which release this is, as its signer wrote it.
    const PackageSignatureInfo& signature = package.signature;
    if (signature.verified) list += SignedPackageText(signature.keyId, signature.trustedComment) + "\r\n";
    return list;
}

void CUpdaterDlg::ShowVersionList()
{
    versionListText_ = ::VersionListText(state_.package);
    frontEnd_.ShowVersionDialog(versionListText_);
}

int CUpdaterDlg::OnProductVersions()
{
    // Brings the link settings on screen into the state before the inquiry uses them.
    TakeControls();
    const int answered = controller_.InquireProductVersions(productVersions_);
    frontEnd_.ShowProductVersions(ProductVersionsText(productVersions_));
    return answered;
}
