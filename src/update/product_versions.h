// The product's own versions beside the package's: "VI?" on the text
// channel of the chosen link, answered without a reboot, and per target of
// the package what the product carries, whether it is the same, and why a
// target cannot be reached over that link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/link_address.h"
#include "package/package_format.h"
#include "protocol/target_protocol.h"

enum class VersionMatch {
    Same,         // the product reports the package's version
    Different,    // it reports another
    NotReported,  // its answer names no version for the target
    Unknown,      // the product did not answer
};

struct ProductVersionRow {
    uint8_t targetId = 0;
    std::string name;
    std::string imageKind;       // "(b)", "(ic)", "(i)" of a network module image, else empty
    std::string packageVersion;  // as the version list shows it, or its version text beside a short one
    // What the product reports, in the package's form ("01.23"), UTF-8; empty when nothing.
    std::string productVersion;
    VersionMatch match = VersionMatch::Unknown;
    std::string unreachable;     // "not written over RS-232C: Ethernet only"; empty when the link writes it
};

struct ProductVersions {
    bool answered = false;  // the product answered "VI?" with a line that parses
    std::string link;       // "RS-232C COM1 (/dev/ttyS0)", "Ethernet 192.168.0.20:23"
    std::string failure;    // why it did not: the link's reason, no answer, or an answer that does not parse
    std::vector<ProductVersionRow> rows;  // the package's targets, in table order
};

// The text of a row's version in the product's answer (the one IsSameVersion
// compares with), and whether it is the row's version.
std::string ProductVersionOf(const TargetEntry& entry, const VersionTable& versions);
bool IsSameVersionAs(const TargetEntry& entry, const VersionTable& versions);
// Whether that text is the secondary one of the row's ID (a labelled image).
bool ComparesSecondaryText(const TargetEntry& entry);

// The rows of the package against an answer (none: the product did not answer).
std::vector<ProductVersionRow> CompareProductVersions(const PackageData& package, const VersionTable* versions,
                                                      LinkKind kind);

// The word of a match: "same", "different", "not reported", "unknown".
const char* VersionMatchName(VersionMatch match);

// The list for people: a line saying whom was asked and how it went, then
// "ID:TargetName   Package              Product              " and one line a
// target with its match and, where the link cannot write it, why.
std::string ProductVersionsText(const ProductVersions& versions);

// The line the engine received last, for a refusal: printable characters,
// others as \xNN, at most 120 of them.
std::string ShownAnswerLine(const CTargetProtocol& engine);
