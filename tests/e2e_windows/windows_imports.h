// Which DLLs the Windows programs import, read with MinGW's objdump, and
// which of them a PC would lack: a DLL that is neither Windows' own nor
// beside the program does not let the program start.
#pragma once
#include <string>
#include <vector>

// The DLL names a PE file imports, as its import table spells them; empty
// with error set when objdump cannot read it. objdump's output goes to scratch.
std::vector<std::string> ImportedDlls(const std::string& file, const std::string& scratch, std::string& error);
// One line for every import of every .exe and .dll under folder that is not
// a system DLL and not a file in the importer's own folder:
// "kestrune-cli.exe imports zlib1.dll".
std::vector<std::string> UnshippedImports(const std::string& folder, const std::string& scratch);
