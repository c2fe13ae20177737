// Where the Wine tests find the Windows programs: the build of scripts/windows
// (KESTRUNE_WINDOWS_BUILD overrides it) and the tests' own small tools.
#pragma once
#include <string>
#include <vector>

// The .exe of a program of the Windows build ("kestrune-cli"), or empty.
std::string WindowsProgram(const std::string& name);
// The DLLs the zip carries beside the programs, as the build keeps them.
std::vector<std::string> WindowsDlls();
// The folder it was looked for in, for a test's message.
std::string WindowsBuildFolder();
// One of the tests' own Windows tools ("com-probe").
std::string WindowsTestTool(const std::string& name);
