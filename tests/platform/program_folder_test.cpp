// Where the program keeps its work folder and stations: beside a program in a
// build tree, in the user's state folder for an installed one.
#include <gtest/gtest.h>

#include "platform/program_folder.h"

namespace {

struct FolderCase {
    const char* executable;
    const char* kestruneHome;
    const char* stateHome;
    const char* home;
    const char* folder;
};

class ProgramFolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderRule, Holds)
{
    const FolderCase& c = GetParam();
    EXPECT_EQ(ProgramFolderFor(c.executable, c.kestruneHome, c.stateHome, c.home), c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramFolderRule,
    ::testing::Values(
        // A build tree or a copied program: beside the executable.
        FolderCase{"/src/build/src/app/cli/kestrune-cli", nullptr, nullptr, "/home/u", "/src/build/src/app/cli/"},
        FolderCase{"/opt/line3/kestrune", nullptr, "/home/u/.state", "/home/u", "/opt/line3/"},
        // $KESTRUNE_HOME wins everywhere, with its slash added.
        FolderCase{"/usr/bin/kestrune-cli", "/srv/line", "/home/u/.state", "/home/u", "/srv/line/"},
        FolderCase{"/src/build/tools/kestrune", "/srv/line/", nullptr, nullptr, "/srv/line/"},
        // Installed: the user's state folder.
        FolderCase{"/usr/bin/kestrune-cli", nullptr, "/home/u/.state", "/home/u", "/home/u/.state/kestrune/"},
        FolderCase{"/usr/local/bin/kestrune", nullptr, nullptr, "/home/u", "/home/u/.local/state/kestrune/"},
        FolderCase{"/tmp/root/usr/bin/kestrune", "", "", "/home/u/", "/home/u/.local/state/kestrune/"},
        // A relative XDG_STATE_HOME is to be ignored; no home at all leaves the program's folder.
        FolderCase{"/usr/bin/kestrune", nullptr, "state", "/home/u", "/home/u/.local/state/kestrune/"},
        FolderCase{"/usr/bin/kestrune", nullptr, nullptr, nullptr, "/usr/bin/"},
        // A folder that only ends in "bin" is not the install's bin folder.
        FolderCase{"/opt/robin/kestrune", nullptr, nullptr, "/home/u", "/opt/robin/"},
        FolderCase{"kestrune", nullptr, nullptr, "/home/u", ""}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return std::to_string(param.index); });

}  // namespace
