// A Wine installation of one test: a prefix copied from the build's template
// (made once, on first use), its own wineserver and its own temporary folder,
// so that tests run side by side without meeting. The programs run as a
// Windows user would run them, without root's capabilities: Wine then refuses
// what Windows refuses (a folder without write access, a port held
// exclusively by another program).
#pragma once
#include <string>
#include <vector>

#include "support/e2e_support.h"

class WinePrefix {
public:
    // The prefix lives in the build folder, beside the template, so that it
    // can share the template's files.
    WinePrefix();
    // Ends every Wine process of the prefix and its server.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // COMn of the Windows programs opens unixPath; before Start.
    void MapComPort(int number, const std::string& unixPath);
    // "NAME=value" for every Wine process of the prefix, its services
    // included (a display: Wine's desktop then draws on it); before Start.
    void AddEnvironment(const std::string& entry) { environment_.push_back(entry); }
    // Copies the template (making it first if needed), writes the port map,
    // starts the server and Wine's own services. False with Error() set.
    bool Start();
    const std::string& Error() const { return error_; }

    // The Unix path of C:\ and of the program folder C:\Tools.
    std::string DriveC() const { return root_ + "/drive_c"; }
    std::string Tools() const { return DriveC() + "/Tools"; }
    // Copies a Windows program into C:\Tools, where a user unpacks the zip.
    bool Install(const std::string& exePath) const;

    // Starts a Windows program (a Unix path to its .exe) with further
    // "NAME=value" entries, its output into outputPath. Its Unix process is
    // the Windows process: SIGINT reaches it as Ctrl-C.
    bool StartProgram(ChildProcess& process, const std::string& exePath, const std::vector<std::string>& arguments,
                      const std::string& workingFolder, const std::string& outputPath,
                      const std::vector<std::string>& environment = {}) const;
    // The same, waited for (at most timeoutSeconds).
    CliResult RunProgram(const std::string& exePath, const std::vector<std::string>& arguments,
                         const std::string& workingFolder, const std::string& outputPath, int timeoutSeconds,
                         const std::vector<std::string>& environment = {}) const;

    // A Unix path as the Windows programs name it (Z:\...).
    static std::string WindowsPath(const std::string& unixPath);

private:
    std::vector<std::string> Environment() const;
    bool Fail(const std::string& what);

    std::string root_;
    std::string temporary_;
    std::vector<std::pair<int, std::string>> ports_;
    std::vector<std::string> environment_;
    mutable ChildProcess server_;
    bool started_ = false;
    std::string error_;
};
