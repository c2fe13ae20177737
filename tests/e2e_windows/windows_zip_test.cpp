// The zip of the Windows build as a user gets it: unpacked into a folder of
// its own under C:\, its kestrune-cli.exe reads the demo package beside it,
// and nothing in it needs a DLL that a Windows PC lacks.
#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

#include "e2e_windows/windows_build.h"
#include "e2e_windows/windows_imports.h"
#include "e2e_windows/windows_installation.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

class WindowsZip : public WindowsInstallation {
protected:
    // The zip unpacked into C:\ as a user unpacks it; its folder, or empty.
    std::string Unpack()
    {
        std::string zip;
        for (const auto& entry : fs::directory_iterator(WindowsBuildFolder()))
            if (entry.path().filename().string().rfind("kestrune-", 0) == 0 && entry.path().extension() == ".zip")
                zip = entry.path().string();
        if (zip.empty()) {
            Missing("no kestrune-*.zip in " + WindowsBuildFolder() + ": scripts/windows makes it");
            return {};
        }
        ChildProcess unpack;
        EXPECT_TRUE(
            unpack.Start({"/usr/bin/cmake", "-E", "tar", "xf", zip}, wine.DriveC(), {}, home.File("unzip.txt")));
        EXPECT_EQ(unpack.Wait(120), 0) << ReadWholeFile(home.File("unzip.txt"));
        return wine.DriveC() + "/" + fs::path(zip).stem().string();
    }
};

TEST_F(WindowsZip, UnpacksIntoAFolderThatRunsTheDemoPackage)
{
    const std::string folder = Unpack();
    if (folder.empty()) return;
    for (const char* file : {"kestrune-cli.exe", "kestrune-pack.exe", "kestrune-monitor.exe", "libgcrypt-20.dll",
                             "libgpg-error-0.dll", "README.md", "COPYRIGHT.txt", "licences/libgcrypt-mingw-w64-dev.txt",
                             "licences/libgpg-error-mingw-w64-dev.txt", "licences/LGPL-2.1.txt",
                             "licences/libcpp-httplib-dev.txt", "examples/demo/demo.manifest"})
        EXPECT_TRUE(fs::exists(folder + "/" + file)) << file;

    const CliResult run = wine.RunProgram(folder + "/kestrune-cli.exe",
                                          {"--package", "examples\\demo\\KPLZ_MDX770RQ_R0039.bin", "versions"}, folder,
                                          home.File("versions.txt"), 120);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(LinuxLines(run.output), HasSubstr("01:MAIN"));
    // Its work folder is the one beside the programs.
    EXPECT_TRUE(fs::is_directory(folder + "/Work")) << run.output;
}

// Wine finds a MinGW DLL of the build machine by itself; a Windows PC has
// only its own and the zip's.
TEST_F(WindowsZip, EveryProgramNeedsOnlyWindowsAndTheZip)
{
    const std::string folder = Unpack();
    if (folder.empty()) return;
    EXPECT_THAT(UnshippedImports(folder, home.File("imports.txt")), IsEmpty());

    // A program taken out of the zip alone lacks the DLL it imports.
    const std::string alone = home.File("alone");
    fs::create_directories(alone);
    fs::copy_file(folder + "/kestrune-pack.exe", alone + "/kestrune-pack.exe");
    EXPECT_THAT(UnshippedImports(alone, home.File("imports.txt")),
                ElementsAre("kestrune-pack.exe imports libgcrypt-20.dll"));
}

// The README of the zip is the Windows user's: whatever it links to is in the zip.
TEST_F(WindowsZip, ReadmeLinksOnlyToFilesOfTheZip)
{
    const std::string folder = Unpack();
    if (folder.empty()) return;
    const std::string readme = ReadWholeFile(folder + "/README.md");
    ASSERT_THAT(readme, HasSubstr("kestrune-cli.exe"));
    const std::regex link(R"(\]\(([^)#]+)(#[^)]*)?\))");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string target = (*it)[1];
        if (target.find("://") != std::string::npos) continue;
        EXPECT_TRUE(fs::exists(folder + "/" + target)) << target;
    }
}

}  // namespace
