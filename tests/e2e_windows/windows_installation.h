// One test's Windows installation: the programs of the Windows build in
// C:\Tools of a Wine prefix of its own (as a user unpacks the zip there),
// talking to the Linux kestrune-sim; packages made by the Linux kestrune-pack.
// Without the Windows build the tests are skipped, unless
// KESTRUNE_REQUIRE_WINDOWS is set (as scripts/test sets it): then they fail.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e_windows/wine_prefix.h"
#include "support/e2e_support.h"

// Console text with CR LF line ends as LF, to compare with the Linux texts.
std::string LinuxLines(const std::string& text);

class WindowsInstallation : public ::testing::Test {
protected:
    void SetUp() override;
    // Skips the test for a part of the Windows build that is not there, or
    // fails it where the build is required.
    static void Missing(const std::string& what);
    // What a test needs of the prefix before Wine's services start in it.
    virtual void BeforeWineStart() {}

    // A program of C:\Tools ("kestrune-cli") with its arguments, run in
    // C:\Tools; output into home/<name>.txt, returned with LinuxLines.
    CliResult Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& outputName,
                  int timeoutSeconds = 300);
    bool Start(ChildProcess& process, const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputName);
    // kestrune-cli.exe, its arguments split at blanks.
    CliResult Cli(const std::string& arguments, const std::string& outputName = "cli");
    // MAIN and SUB images from a seed and home/package.bin made of them by the
    // Linux kestrune-pack; the product's options for the two.
    void BuildTwoTargetPackage(uint32_t seed);
    std::vector<uint8_t> MainImage() const { return PatternBytes(3000, seed_); }
    std::vector<uint8_t> SubImage() const { return PatternBytes(1000, seed_ + 1); }
    static const std::vector<std::string> TwoTargetProduct;
    // A file of C:\Tools by its Unix path.
    std::string Tools(const std::string& name) const { return wine.Tools() + "/" + name; }

    TestHome home;
    SimulatedProduct product;
    WinePrefix wine;

private:
    uint32_t seed_ = 0;
};
