/*
 * Sets up a Wine prefix for each test and runs the Windows programs in it. SetUp finds the
 * programs first, then maps COM1, calls the BeforeWineStart hook, starts Wine and installs the
 * programs. Cli splits a line into words and passes them to Run, which waits for the program to
 * end; Start leaves it running in the caller's ChildProcess.
 */
#include "e2e_windows/windows_installation.h"

#include <cstdlib>
#include <sstream>

#include "e2e_windows/windows_build.h"
#include "support/manifests.h"

const std::vector<std::string> WindowsInstallation::TwoTargetProduct{
    "--targets", "01,02", "--slots", "2", "--target", "01:check=1", "--target", "02:check=2"};

void WindowsInstallation::BuildTwoTargetPackage(uint32_t seed)
{
    // Set before the images are written: MainImage and SubImage derive their bytes from it, so a
    // later call gives the same bytes to compare. Seed 51 makes MAIN from 51 and SUB from 52.
    seed_ = seed;
    ASSERT_TRUE(WriteBytes(home.File("main.bin"), MainImage()));
    ASSERT_TRUE(WriteBytes(home.File("sub.bin"), SubImage()));
    ASSERT_TRUE(
        BuildPackage(home, "[package]\ninfo_slots = 2\nconnect_baud = 0\nlink_flags = 0x3\n\n" + MainAndSubRows))
        << ReadWholeFile(home.File("pack.txt"));
}

void WindowsInstallation::Missing(const std::string& what)
{
    // FAIL and GTEST_SKIP return from this function only, so the caller has to return by itself.
    if (std::getenv("KESTRUNE_REQUIRE_WINDOWS")) FAIL() << what;
    GTEST_SKIP() << what;
}

void WindowsInstallation::SetUp()
{
    std::vector<std::string> programs;
    for (const char* name : {"kestrune-cli", "kestrune-pack", "kestrune-monitor"}) {
        const std::string program = WindowsProgram(name);
        if (program.empty()) {
            Missing(std::string("no ") + name + ".exe in " + WindowsBuildFolder() + ": scripts/windows builds it");
            return;
        }
        programs.push_back(program);
    }
    // COM1 is the simulated product's pseudo-terminal, whenever it serves one.
    wine.MapComPort(1, home.File("com1"));
    BeforeWineStart();
    // A skip or fatal failure in the hook ends just the hook; without this check Wine would still
    // be started.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(wine.Start()) << wine.Error();
    for (const std::string& program : programs) ASSERT_TRUE(wine.Install(program)) << program;
}

bool WindowsInstallation::Start(ChildProcess& process, const std::string& program,
                                const std::vector<std::string>& arguments, const std::string& outputName)
{
    return wine.StartProgram(process, Tools(program + ".exe"), arguments, wine.Tools(), home.File(outputName + ".txt"));
}

CliResult WindowsInstallation::Run(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& outputName, int timeoutSeconds)
{
    CliResult result = wine.RunProgram(Tools(program + ".exe"), arguments, wine.Tools(), home.File(outputName + ".txt"),
                                       timeoutSeconds);
    result.output = LinuxLines(result.output);
    return result;
}

std::string LinuxLines(const std::string& text)
{
    std::string lines;
    // A CR goes only when an LF follows directly: "a\r\r\nb" becomes "a\r\nb", and a lone CR
    // stays.
    for (size_t at = 0; at < text.size(); ++at)
        if (!(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) lines += text[at];
    return lines;
}

CliResult WindowsInstallation::Cli(const std::string& arguments, const std::string& outputName)
{
    std::vector<std::string> words;
    std::istringstream split(arguments);
    // Quotes have no meaning here; an argument containing a blank must go through Run.
    for (std::string word; split >> word;) words.push_back(word);
    return Run("kestrune-cli", words, outputName);
}
