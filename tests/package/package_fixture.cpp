/*
 * Builds package files byte by byte from plain text fields and gives the tests a temporary home
 * folder to load them from. PackageText joins the lines made by ProductFields and RowFields with
 * the options and images, and PackageTest writes the result to disk and loads it. What the loader
 * reports lands in the recording owner, where the tests compare it with the expected message
 * lists. Nothing here checks field values, so a test can make a package wrong on purpose.
 */
#include "package/package_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "package/package_loader.h"

// While loading, progress belongs to no target and shows no bar, so other values fail the running
// test. The percentage is ignored.
void CRecordingOwner::ShowProgress(uint8_t targetId, const char* text, int showBar, int)
{
    EXPECT_EQ(targetId, 0);
    EXPECT_EQ(showBar, 0);
    events.push_back(std::string("progress:") + text);
}

std::vector<std::string> CRecordingOwner::Errors() const
{
    std::vector<std::string> errors;
    for (const std::string& event : events) {
        // rfind from position 0 matches only at the start, and 6 is the length of "error:".
        if (event.rfind("error:", 0) == 0) errors.push_back(event.substr(6));
    }
    return errors;
}

std::string Hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", unsigned(value));
    return text;
}

// "MW:ON" with length 16 and LF becomes 5 characters, 10 blanks and the LF.
std::string FixedLine(const std::string& content, std::size_t length, const std::string& lineEnd)
{
    std::string line = content;
    // Compares sums, because subtracting from a shorter length would wrap around.
    if (line.size() + lineEnd.size() < length) line.append(length - lineEnd.size() - line.size(), ' ');
    return line + lineEnd;
}

namespace {
// A text wider than its column is kept whole and shifts the columns after it.
std::string Column(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
}  // namespace

// Ten columns of 8. The count is the seventh and starts at 48.
std::string ProductFields::Content() const
{
    return Column(format, 8) + Column(productClass, 8) + Column(modelCode, 8) + Column(modelName, 8) +
           Column(revision, 8) + Column(key, 8) + Column(count, 8) + Column(slots, 8) + Column(baud, 8) +
           Column(flags, 8);
}

// The blank stretches are columns that the tests leave unset. The route starts at 96 and the label
// at 112.
std::string RowFields::Content() const
{
    return Column(id, 2) + "      " + Column(name, 8) + Column(version, 8) + Column(check, 8) + Column(start, 8) +
           Column(end, 8) + Column(checkEnd, 8) + Column(area, 8) + Column(maxBaud, 8) + Column(kind, 8) +
           Column(linkInfo, 8) + "        " + Column(route, 16) + Column(label, 20);
}

std::string PackageText::Bytes() const
{
    ProductFields productLine = product;
    // A count set by the test stays, even when it contradicts the rows.
    if (productLine.count.empty()) productLine.count = Hex8(uint32_t(rows.size()));
    std::string bytes = title + lineEnd + tool + lineEnd + FixedLine(productLine.Content(), 96, lineEnd);
    for (const RowFields& row : rows) bytes += FixedLine(row.Content(), 160, lineEnd);
    for (const std::string& option : options) bytes += FixedLine(option, 16, lineEnd);
    for (const std::string& image : images) bytes += image;
    return bytes;
}

void PackageTest::SetUp()
{
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/kestrune-package-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home = std::string(pattern) + "/";
    // The loader takes its program folder from here, so this comes before any load.
    setenv("KESTRUNE_HOME", home.c_str(), 1);
    packagePath = home + "package.bin";
}

void PackageTest::TearDown()
{
    unsetenv("KESTRUNE_HOME");
    std::error_code ignored;
    // The error code overload does not throw, so a failed removal cannot fail a test.
    std::filesystem::remove_all(home, ignored);
}

void PackageTest::WriteFile(const std::string& path, const std::string& bytes) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as empty.
std::string PackageTest::ReadFile(const std::string& path) const
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Data and recorded events are not reset, so a test that loads twice clears them itself.
int PackageTest::Load(const std::string& bytes)
{
    WriteFile(packagePath, bytes);
    return LoadPackage(packagePath, false, "", data, owner);
}

std::vector<std::string> HeaderFailure(const char* message)
{
    return {message, "Processing error of file header reading!"};
}

// The detail joins the first message after an LF, so the list still has two entries.
std::vector<std::string> ImageFailure(const std::string& detail)
{
    const std::string first = "Reading error of firmware data!";
    return {detail.empty() ? first : first + "\n" + detail, "Processing error of firmware data reading!"};
}
