// End-to-end helpers: a program folder of one test, packages built with
// kestrune-pack, kestrune-sim and kestrune-cli as child processes.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A temporary folder that is the program folder (KESTRUNE_HOME) and the
// working folder of one test; removed at the end.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the extra environment entries ("NAME=value"),
    // stdout and stderr into outputPath.
    bool Start(const std::vector<std::string>& argv, const std::string& workingFolder,
               const std::vector<std::string>& environment, const std::string& outputPath);
    // Exit status (128 + signal when killed), -1 after the time-out.
    int Wait(int timeoutSeconds);
    bool Running();
    // SIGTERM, then SIGKILL if it does not end within 5 s.
    void Stop();
    // Sends one signal; false when the process is not running.
    bool Signal(int signalNumber);
    // The running process, -1 once it has ended.
    pid_t Pid() const { return pid_; }
    // Its peak resident memory in kB, known once it has ended.
    long PeakKilobytes() const { return peakKilobytes_; }

private:
    // Reaps the process if it has ended; true then.
    bool Reap();

    pid_t pid_ = -1;
    int status_ = -1;
    long peakKilobytes_ = 0;
};

struct CliResult {
    int status = -1;
    std::string output;
};

std::string ReadWholeFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Bytes of a given length from a seed, the same every time.
std::vector<uint8_t> PatternBytes(uint32_t length, uint32_t seed);

// Writes the manifest (and its images beside it) and builds home/package.bin.
bool BuildPackage(const TestHome& home, const std::string& manifest);

// kestrune-cli in the home folder, with the home as KESTRUNE_HOME and
// further "NAME=value" entries.
CliResult RunCli(const TestHome& home, const std::string& arguments, const std::vector<std::string>& environment = {});
// The same, started and left running, its output into home/outputName.
bool StartCli(ChildProcess& cli, const TestHome& home, const std::string& arguments, const std::string& outputName,
              const std::vector<std::string>& environment = {});
// Waits up to timeoutSeconds until a file contains text.
bool WaitForFileText(const std::string& path, const std::string& text, int timeoutSeconds);

// Lines of the output that contain a text, in order.
std::vector<std::string> LinesWith(const std::string& output, const std::string& text);
// Position of the first line containing text, or -1.
long LineIndexOf(const std::string& output, const std::string& text);

// kestrune-sim in the test's home: started with its options, ready when it
// has said so; stopped (and its dump written) by Stop.
class SimulatedProduct {
public:
    // Ethernet on `address`, or serial on home/com1 when address is empty.
    bool Start(const TestHome& home, const std::string& address, const std::vector<std::string>& options);
    // Ends the product; the dump folder is then complete.
    void Stop() { process_.Stop(); }
    bool Signal(int signalNumber) { return process_.Signal(signalNumber); }
    pid_t Pid() const { return process_.Pid(); }
    std::string DumpFile(const std::string& name) const { return dump_ + "/" + name; }
    std::string Transcript() const { return ReadWholeFile(transcript_); }
    // The environment that points COM1 at the product's pseudo-terminal.
    std::string ComEnvironment() const { return "KESTRUNE_COM1=" + link_; }

private:
    ChildProcess process_;
    std::string dump_;
    std::string transcript_;
    std::string link_;
};
