/*
 * Runs the program's tools as child processes inside one temporary folder and reads back what they
 * leave there. Launches go through ChildProcess, which forks, sends stdout and stderr to a file
 * and later polls for the end; package building, the CLI runs and the simulated product are built
 * on it. Tests learn results from exit statuses and output files, so the folder has to outlive the
 * processes working in it.
 */
#include "support/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

TestHome::TestHome()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kestrune-e2e-XXXXXX";
    const char* made = mkdtemp(pattern);
    // The destructor compares against this fallback, so the shared /tmp itself is not deleted.
    path_ = made ? made : "/tmp";
}

TestHome::~TestHome()
{
    // Kept for a look when KESTRUNE_KEEP_E2E is set.
    if (std::getenv("KESTRUNE_KEEP_E2E") == nullptr && path_ != "/tmp") {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

// True means only that the fork worked. A program that cannot be executed shows up later as status
// 127 from Wait, an unreachable working folder as 126.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingFolder,
                         const std::vector<std::string>& environment, const std::string& outputPath)
{
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // In its own process group the child does not get a Ctrl-C typed at the test's terminal.
        setpgid(0, 0);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
        // Opened after chdir, so a relative outputPath is resolved in the working folder.
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
        // putenv keeps the pointer it is given, hence a copy for each entry; a successful exec
        // discards them.
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(strdup(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails; _exit skips the exit handlers and unflushed stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    status_ = -1;
    return true;
}

int ChildProcess::Wait(int timeoutSeconds)
{
    // Already reaped: the stored status is returned again, however often Wait is called.
    if (pid_ < 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Reap()) return status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The process is still running here and can be waited for again or stopped.
    return -1;
}

bool ChildProcess::Reap()
{
    int raw = 0;
    rusage usage{};
    // WNOHANG makes wait4 return 0 while the child runs, so this never blocks.
    if (wait4(pid_, &raw, WNOHANG, &usage) != pid_) return false;
    // Once reaped, the number may be reused by another process, so it must not be signalled again.
    pid_ = -1;
    // Exit code 3 stays 3; an end by SIGKILL (9) becomes 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    peakKilobytes_ = usage.ru_maxrss;
    return true;
}

bool ChildProcess::Running()
{
    if (pid_ < 0) return false;
    return !Reap();
}

void ChildProcess::Stop()
{
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    if (Wait(5) >= 0) return;
    kill(pid_, SIGKILL);
    Wait(5);
}

bool ChildProcess::Signal(int signalNumber)
{
    // Running reaps a child that has ended, which keeps kill away from a stale pid.
    if (!Running()) return false;
    return kill(pid_, signalNumber) == 0;
}

std::string ReadWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text, which lets the polling loops start before
    // it exists.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadWholeFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

std::vector<uint8_t> PatternBytes(uint32_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32. Seed 1 becomes 0x41C67EA6, whose bits 16 to 23
        // give 0xC6 as the first byte; the lowest bits would repeat too soon.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

bool BuildPackage(const TestHome& home, const std::string& manifest)
{
    {
        // The inner scope closes, and so flushes, the manifest before the packer reads it.
        std::ofstream file(home.File("package.manifest"), std::ios::binary | std::ios::trunc);
        file << manifest;
    }
    ChildProcess pack;
    pack.Start({KESTRUNE_BUILD_DIR "/tools/pack/kestrune-pack", "build", home.File("package.manifest"), "-o",
                home.File("package.bin")},
               home.Path(), {}, home.File("pack.txt"));
    return pack.Wait(60) == 0;
}

CliResult RunCli(const TestHome& home, const std::string& arguments, const std::vector<std::string>& environment)
{
    std::vector<std::string> argv{KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli"};
    std::istringstream words(arguments);
    // Splits at white space only; quotes have no effect, so one argument cannot contain a space.
    for (std::string word; words >> word;) argv.push_back(word);
    std::vector<std::string> env{"KESTRUNE_HOME=" + home.Path()};
    // Added last, so a caller's entry replaces an earlier one of the same name.
    env.insert(env.end(), environment.begin(), environment.end());

    ChildProcess cli;
    CliResult result;
    cli.Start(argv, home.Path(), env, home.File("cli.txt"));
    result.status = cli.Wait(500);
    result.output = ReadWholeFile(home.File("cli.txt"));
    return result;
}

bool StartCli(ChildProcess& cli, const TestHome& home, const std::string& arguments, const std::string& outputName,
              const std::vector<std::string>& environment)
{
    std::vector<std::string> argv{KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli"};
    std::istringstream words(arguments);
    for (std::string word; words >> word;) argv.push_back(word);
    std::vector<std::string> env{"KESTRUNE_HOME=" + home.Path()};
    env.insert(env.end(), environment.begin(), environment.end());
    return cli.Start(argv, home.Path(), env, home.File(outputName));
}

bool WaitForFileText(const std::string& path, const std::string& text, int timeoutSeconds)
{
    // 50 looks of 20 ms make a second: a time-out of 10 allows 500 looks.
    for (int tick = 0; tick < timeoutSeconds * 50; ++tick) {
        if (ReadWholeFile(path).find(text) != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}

std::vector<std::string> LinesWith(const std::string& output, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

long LineIndexOf(const std::string& output, const std::string& text)
{
    std::istringstream lines(output);
    long index = 0;
    for (std::string line; std::getline(lines, line); ++index)
        if (line.find(text) != std::string::npos) return index;
    return -1;
}

bool SimulatedProduct::Start(const TestHome& home, const std::string& address, const std::vector<std::string>& options)
{
    dump_ = home.File("dump");
    transcript_ = home.File("transcript.txt");
    link_ = home.File("com1");
    std::vector<std::string> argv{KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim", "--dump", dump_, "--transcript",
                                  transcript_};
    if (address.empty()) {
        argv.insert(argv.end(), {"--serial", "--link", link_});
    } else {
        argv.insert(argv.end(), {"--address", address});
    }
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string output = home.File("sim.txt");
    if (!process_.Start(argv, home.Path(), {}, output)) return false;
    // Up to 500 looks 20 ms apart, about 10 s, for the product to report itself ready.
    for (int k = 0; k < 500; ++k) {
        if (ReadWholeFile(output).find("ready") != std::string::npos) return true;
        // An early exit, such as a refused option, ends the wait at once.
        if (!process_.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
