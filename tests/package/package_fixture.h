// Small crafted packages for the loader tests: a private temp folder as the
// program folder, a byte-exact package builder and an owner that records.
#pragma once
#include <cstdint>
#include "support/event_owners.h"
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/loader_owner.h"
#include "package/package_format.h"

// Records what the loader shows, in order: "progress:TEXT", "error:TEXT", "close".
class CRecordingOwner : public CFieldLoaderOwner {
public:
    void ShowProgress(uint8_t targetId, const char* text, int showBar, int percent) override;
    void CloseStatusWindow() override { events.push_back("close"); }
    void ShowErrorMessage(const char* text) override { events.push_back(std::string("error:") + text); }
    std::vector<std::string> Errors() const;

    std::vector<std::string> events;
};

std::string Hex8(uint32_t value);
// content blank-filled so that content plus lineEnd is length bytes (longer content is kept).
std::string FixedLine(const std::string& content, std::size_t length, const std::string& lineEnd);

struct ProductFields {
    std::string format = "0001", productClass = "AMP", modelCode = "0009", modelName = "MDX770RQ",
                revision = "00.01", key = Hex8(PackageKey), count = "", slots = "00000014", baud = "00000000",
                flags = "00000003";
    std::string Content() const;  // the 80 columns that are read
};

struct RowFields {
    std::string id = "01", name = "MAIN", version = "01.23", check = "00000000", start = "00001000",
                end = "00001003", checkEnd = "00001003", area = "00000100", maxBaud = "00000004", kind = "00000001",
                linkInfo = "00000003", route = "01", label = "";
    std::string Content() const;  // the 132 columns that are read
};

struct PackageText {
    std::string title = "TEST PACKAGE";
    std::string tool = "PKMAKE9 B007";
    ProductFields product;                  // count empty: the number of rows
    std::vector<RowFields> rows{RowFields{}};
    std::vector<std::string> options{"MW:ON", "HEADER END"};
    std::vector<std::string> images{"abcd"};
    std::string lineEnd = "\n";
    std::string Bytes() const;
};

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void WriteFile(const std::string& path, const std::string& bytes) const;
    std::string ReadFile(const std::string& path) const;
    // Writes the package to <home>/package.bin and loads it in interactive mode.
    int Load(const std::string& bytes);

    std::string home;                       // KESTRUNE_HOME, with a trailing '/'
    std::string packagePath;
    PackageData data;
    CRecordingOwner owner;
};

// The two messages of a header failure: the reader's, then the loader's.
std::vector<std::string> HeaderFailure(const char* message);
std::vector<std::string> ImageFailure(const std::string& detail = {});
