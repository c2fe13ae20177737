// The zip of the Windows build as a user gets it: unpacked into a folder of
// its own under C:\, its kestrune-cli.exe reads the demo package beside it.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e_windows/windows_build.h"
#include "e2e_windows/windows_installation.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class WindowsZip : public WindowsInstallation {};

TEST_F(WindowsZip, UnpacksIntoAFolderThatRunsTheDemoPackage)
{
    std::string zip;
    for (const auto& entry : fs::directory_iterator(WindowsBuildFolder()))
        if (entry.path().filename().string().rfind("kestrune-", 0) == 0 && entry.path().extension() == ".zip")
            zip = entry.path().string();
    if (zip.empty()) return Missing("no kestrune-*.zip in " + WindowsBuildFolder() + ": scripts/windows makes it");
    ChildProcess unpack;
    ASSERT_TRUE(unpack.Start({"/usr/bin/cmake", "-E", "tar", "xf", zip}, wine.DriveC(), {}, home.File("unzip.txt")));
    ASSERT_EQ(unpack.Wait(120), 0) << ReadWholeFile(home.File("unzip.txt"));
    const std::string folder = wine.DriveC() + "/" + fs::path(zip).stem().string();
    for (const char* file : {"kestrune-cli.exe", "kestrune-pack.exe", "kestrune-monitor.exe", "README.md",
                             "COPYRIGHT.txt", "licences/libgcrypt-mingw-w64-dev.txt", "examples/demo/demo.manifest"})
        EXPECT_TRUE(fs::exists(folder + "/" + file)) << file;

    const CliResult run = wine.RunProgram(folder + "/kestrune-cli.exe",
                                          {"--package", "examples\\demo\\KPLZ_MDX770RQ_R0039.bin", "versions"}, folder,
                                          home.File("versions.txt"), 120);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(LinuxLines(run.output), HasSubstr("01:MAIN"));
    // Its work folder is the one beside the programs.
    EXPECT_TRUE(fs::is_directory(folder + "/Work")) << run.output;
}

}  // namespace
