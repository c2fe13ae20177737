// The update package as the program keeps it after loading: the header fields,
// the twenty target rows and the map from target ID to row.
//
// Results: values and texts; nothing here fails.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int MaxTargets = 20;                         // rows 0..19, target IDs 1..20
constexpr uint8_t NoRow = 0xFF;                        // rowOfTarget entry for "no such target"
constexpr uint32_t MaxImageSize = 2097152;             // largest image and parameter block
constexpr uint32_t PackageKey = KESTRUNE_PACKAGE_KEY;  // build setting, shared with kestrune-pack

constexpr const char* ToolLineText = "PKMAKE9 B007";
constexpr const char* HeaderEndText = "HEADER END";
constexpr int MaxHeaderLine = 255;
constexpr int ProductLineLength = 96;
constexpr int TableLineLength = 160;
constexpr int OptionLineLength = 16;

// Values the product line must carry.
constexpr const char* RequiredFormatCode = "0001";
constexpr const char* RequiredProductClass = "AMP";
constexpr const char* RequiredModelCode = "0009";
constexpr const char* RequiredModelName = "MDX770RQ";
constexpr const char* RequiredPackageRevision = "00.01";

// checkKind values.
enum CheckKind : uint8_t {
    CheckByteSumVerifyOrSum = 1,
    CheckCrcVerifyOrSum = 2,
    CheckRefused = 3,
    CheckByteSumTarget = 4,
    CheckCrcNone = 5,
    CheckByteSumOk = 6,
    CheckByteSumNone = 7,
};

// linkMask bits.
constexpr uint8_t LinkMaskRs232c = 0x01;
constexpr uint8_t LinkMaskEthernet = 0x02;
constexpr uint8_t LinkMaskBootloader = 0x04;

// imageKind values.
constexpr uint8_t ImageKindBootloader = 1;
constexpr uint8_t ImageKindImageCne = 2;
constexpr uint8_t ImageKindImage = 3;

struct PackageHeader {
    std::string titleLine;
    std::string toolLine;
    std::string formatCode;
    std::string productClass;
    std::string modelCode;
    std::string modelName;
    std::string packageRevision;
    uint32_t packageKey = 0;
    uint8_t imageCount = 0;
    uint8_t infoSlotCount = 0;
    uint8_t connectBaudIndex = 0;
    uint32_t linkFlags = 7;     // bit 0 RS-232C, bit 1 ETHERNET, bit 2 IEEE1394
    int multiSelectOption = 0;  // "MW:ON"
    int backupOption = 0;       // "BP:ON"
    int skipOption = 0;         // "PV:ON"
};

constexpr std::size_t ImageFingerprintSize = 32;
using ImageFingerprint = std::array<uint8_t, ImageFingerprintSize>;

struct TargetEntry {
    uint8_t targetId = 0;  // 0 = empty row
    std::string name;
    std::string versionText;
    uint16_t versionNumber = 0;
    uint32_t checkValue = 0;
    uint32_t startAddress = 0;
    uint32_t endAddress = 0;
    uint32_t checkEndAddress = 0;
    uint32_t areaSize = 0;
    uint8_t maxBaudIndex = 0;
    uint8_t checkKind = 0;
    uint32_t linkInfo = 0;
    uint8_t linkMask = 0;   // bits 0-7 of linkInfo
    uint8_t imageKind = 0;  // bits 16-23 of linkInfo
    std::string route;
    std::string versionLabel;
    std::string imagePath;  // the unpacked image file
    // BLAKE2b-256 of the bytes unpacked into imagePath, taken from the
    // package stream as they were written: the image file lies in a folder
    // that other programs may touch, so what is sent is compared with it.
    ImageFingerprint unpackedFingerprint{};
    bool fingerprinted = false;
};

// What the signature check of the last load found.
struct PackageSignatureInfo {
    bool verified = false;       // a trusted key's signature matched every byte the loader read
    std::string keyId;           // that key's id as minisign prints it
    std::string trustedComment;  // the signature's second comment line
    std::string refusal;         // why the load was refused (file and reason), else empty
};

// The package data of the controller state.
struct PackageData {
    PackageHeader header;
    std::array<TargetEntry, MaxTargets> targets;
    std::array<uint8_t, MaxTargets + 1> rowOfTarget;  // indexed by target ID 0..20
    std::string workFolder;
    std::string parameterFilePath;
    PackageSignatureInfo signature;

    PackageData() { rowOfTarget.fill(NoRow); }

    // Row of a target ID, NoRow when the package has none (only the low 8 bits count).
    [[nodiscard]] uint8_t RowOf(unsigned targetId) const
    {
        uint8_t id = uint8_t(targetId);
        return id <= MaxTargets ? rowOfTarget[id] : NoRow;
    }
};

// Clears the header, the rows and the map: header texts empty, numbers 0,
// linkFlags 7, options 0, every row empty, every rowOfTarget 0xFF, no signature.
// workFolder and parameterFilePath are the caller's to clear.
void ResetPackageData(PackageData& data);

// The row's name for the ID (low 8 bits), else "ID:%02u": how reports and
// status lines name a target.
[[nodiscard]] std::string TargetLabel(const PackageData& package, int targetId);

// "(b)", "(ic)", "(i)" or "" for an imageKind.
[[nodiscard]] const char* ImageKindSuffix(uint8_t imageKind);
