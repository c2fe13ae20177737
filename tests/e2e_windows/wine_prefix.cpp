/*
 * Gives each test its own Wine prefix, cloned from a template that is made once per build folder
 * and Wine version. Start makes or reuses the template under a file lock, clones it, gives the
 * clone its own registry files and brings up a wineserver that outlives the single programs.
 * Programs then run against that server with the same prefix and temporary folder. COM ports have
 * to be mapped before Start, which writes them into the registry before the server reads it. The
 * destructor ends the server before it deletes the folders.
 */
#include "e2e_windows/wine_prefix.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string BuildDir = KESTRUNE_BUILD_DIR;
// Built from BuildDir, so it has to stay below it: constants of one file are initialised from top
// to bottom.
const std::string Template = BuildDir + "/wine-template";

std::string WineTool(const std::string& name)
{
    // The 64-bit loader itself: the wrapper script only chooses it.
    const std::string own = "/usr/lib/wine/" + name + "64";
    // For "wine" this gives /usr/lib/wine/wine64 if that can be executed, otherwise /usr/bin/wine.
    return access(own.c_str(), X_OK) == 0 ? own : "/usr/bin/" + name;
}

// Without root's way past permissions and exclusive terminals, as a Windows
// user's programs run; the prefix stays root's, which Wine requires.
std::vector<std::string> AsUser(std::vector<std::string> argv)
{
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) return argv;
    // The user ID stays 0, but a program started this way cannot regain the dropped capabilities.
    // sys_admin is the one that lets root open a terminal another program holds with TIOCEXCL.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search,-sys_admin"});
    return argv;
}

std::vector<std::string> WineEnvironment(const std::string& prefix, const std::string& temporary)
{
    // TMPDIR is separate for each prefix, so WaitForServerSocket, which searches the same folder,
    // cannot take another prefix's server for this one.
    return {"WINEPREFIX=" + prefix, "WINEARCH=win64", "WINEDEBUG=-all", "WINELOADER=" + WineTool("wine"),
            // No Mono or Gecko installers: console programs need neither.
            "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=", "WAYLAND_DISPLAY=", "TMPDIR=" + temporary};
}

// Returns -1 if the program cannot be started and a negative status if the wait fails, after
// stopping it. Callers that compare with 0 thus treat both like a failed program.
int Run(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& output,
        int timeoutSeconds)
{
    ChildProcess process;
    if (!process.Start(argv, "", environment, output)) return -1;
    const int status = process.Wait(timeoutSeconds);
    if (status < 0) process.Stop();
    return status;
}

// The server of a prefix listens once its socket exists in the temporary folder.
bool WaitForServerSocket(const std::string& temporary, ChildProcess& server)
{
    const std::string pattern = temporary + "/wine-*/server-*/socket";
    // 1500 ticks of 20 ms give the server about 30 seconds; one that has already ended cuts the
    // wait short.
    for (int tick = 0; tick < 1500; ++tick) {
        glob_t found{};
        const bool listening = glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
        globfree(&found);
        if (listening) return true;
        if (!server.Running()) return false;
        usleep(20000);
    }
    return false;
}

// The output file has a fixed name in the build folder, so the caller must hold the template lock.
std::string WineVersion(const std::string& scratch)
{
    const std::string output = scratch + "/wine-version.txt";
    Run({WineTool("wine"), "--version"}, {"WINEDEBUG=-all"}, output, 60);
    return ReadWholeFile(output);
}

// Makes the template once per build folder and Wine version; other tests
// wait on the lock meanwhile.
bool EnsureTemplate(std::string& error)
{
    // The lock file lies beside the template, not in it, because the template folder is deleted
    // and replaced while the lock is held.
    const int lock = open((Template + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        error = "cannot lock " + Template + ".lock";
        if (lock >= 0) close(lock);
        return false;
    }
    const std::string stamp = Template + "/kestrune-wine-version";
    const std::string version = WineVersion(BuildDir);
    // An empty version never counts as a match, so a Wine that printed nothing cannot approve an
    // old template.
    bool ready = !version.empty() && ReadWholeFile(stamp) == version;
    if (!ready) {
        // The work is done under another name and renamed at the end, after the stamp is written.
        // An interrupted run therefore leaves no half-made folder under the template's name.
        const std::string making = Template + ".making";
        std::error_code ignored;
        fs::remove_all(making, ignored);
        fs::remove_all(Template, ignored);
        fs::create_directories(making + "-tmp", ignored);
        const std::vector<std::string> environment = WineEnvironment(making, making + "-tmp");
        const int status =
            Run({WineTool("wine"), "wineboot", "--init"}, environment, BuildDir + "/wine-template.txt", 600);
        // The server writes the registry out when it ends, so system.reg is checked and the folder
        // renamed only after that.
        Run({WineTool("wineserver"), "--wait"}, environment, BuildDir + "/wine-template-server.txt", 120);
        fs::remove_all(making + "-tmp", ignored);
        if (status == 0 && fs::exists(making + "/system.reg")) {
            std::ofstream(making + "/kestrune-wine-version", std::ios::binary) << version;
            fs::rename(making, Template, ignored);
            ready = !ignored;
        }
        if (!ready) error = "wineboot could not make " + Template + " (see " + BuildDir + "/wine-template.txt)";
    }
    close(lock);
    return ready;
}

}  // namespace

WinePrefix::WinePrefix()
{
    fs::create_directories(BuildDir + "/wine-prefixes");
    std::string pattern = BuildDir + "/wine-prefixes/XXXXXX";
    if (mkdtemp(pattern.data())) root_ = pattern;
    // A sibling of root_, as are the copy and kill logs: Start removes root_ and lets cp create it
    // anew.
    temporary_ = root_ + "-tmp";
}

WinePrefix::~WinePrefix()
{
    if (started_) {
        Run({WineTool("wineserver"), "--kill"}, Environment(), root_ + "-kill.txt", 30);
        if (server_.Wait(10) < 0) server_.Stop();
    }
    // The variable keeps the folders whatever its value, even an empty one; the server has been
    // ended by then all the same.
    if (root_.empty() || std::getenv("KESTRUNE_KEEP_E2E") != nullptr) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::remove_all(temporary_, ignored);
    fs::remove(root_ + "-kill.txt", ignored);
}

void WinePrefix::MapComPort(int number, const std::string& unixPath) { ports_.push_back({number, unixPath}); }

bool WinePrefix::Fail(const std::string& what)
{
    error_ = what;
    return false;
}

bool WinePrefix::Start()
{
    if (root_.empty()) return Fail("cannot make a folder in " + BuildDir + "/wine-prefixes");
    if (!EnsureTemplate(error_)) return false;
    // Linked, not copied: the template's 700 MB stay shared. The registry is
    // rewritten in place by the server, so each prefix has its own copy.
    fs::remove(root_);
    // root_ must not exist at this point: cp would put the template inside an existing folder, as
    // root_/wine-template.
    if (Run({"/bin/cp", "-a", "--link", Template, root_}, {}, root_ + "-copy.txt", 120) != 0 &&
        Run({"/bin/cp", "-a", Template, root_}, {}, root_ + "-copy.txt", 300) != 0)
        return Fail("cannot copy " + Template + " to " + root_);
    std::error_code error;
    fs::remove(root_ + "-copy.txt", error);
    for (const char* hive : {"system.reg", "user.reg", "userdef.reg"}) {
        // Removing the name breaks the hard link, so the server's later writes reach this prefix's
        // copy and not the template's file.
        fs::remove(root_ + "/" + hive, error);
        fs::copy_file(Template + "/" + hive, root_ + "/" + hive, error);
        if (error) return Fail("cannot copy " + Template + "/" + hive + ": " + error.message());
    }
    // Wine opens COMn through this key; the dosdevices links it would
    // otherwise use are rewritten at start.
    if (!ports_.empty()) {
        std::ofstream hive(root_ + "/system.reg", std::ios::app | std::ios::binary);
        hive << "\n[Software\\\\Wine\\\\Ports]\n";
        // Port 1 mapped to /tmp/com1 becomes the line "COM1"="/tmp/com1".
        for (const auto& [number, path] : ports_) hive << "\"COM" << number << "\"=\"" << path << "\"\n";
        if (!hive) return Fail("cannot write " + root_ + "/system.reg");
    }
    fs::create_directories(Tools(), error);
    fs::create_directories(temporary_, error);
    // In the foreground the server stays our child process, which can be watched and waited for;
    // persistent, it does not end when the last program does.
    if (!server_.Start(AsUser({WineTool("wineserver"), "--foreground", "--persistent"}), "", Environment(),
                       temporary_ + "/wineserver.txt") ||
        !WaitForServerSocket(temporary_, server_))
        return Fail("the wineserver of " + root_ + " did not start: " + ReadWholeFile(temporary_ + "/wineserver.txt"));
    // Set before wineboot runs, so that the destructor also ends the server if wineboot fails.
    started_ = true;
    // Wine's own services start with the first program: here, not in a test's time.
    if (Run(AsUser({WineTool("wine"), "wineboot"}), Environment(), temporary_ + "/wineboot.txt", 300) != 0)
        return Fail("wineboot in " + root_ + " failed: " + ReadWholeFile(temporary_ + "/wineboot.txt"));
    return true;
}

bool WinePrefix::Install(const std::string& exePath) const
{
    std::error_code error;
    // The target is the Tools folder that Start creates, so Start comes first. A program of the
    // same name is replaced.
    fs::copy_file(exePath, Tools() + "/" + fs::path(exePath).filename().string(), fs::copy_options::overwrite_existing,
                  error);
    return !error;
}

std::vector<std::string> WinePrefix::Environment() const
{
    std::vector<std::string> environment = WineEnvironment(root_, temporary_);
    environment.insert(environment.end(), environment_.begin(), environment_.end());
    return environment;
}

bool WinePrefix::StartProgram(ChildProcess& process, const std::string& exePath,
                              const std::vector<std::string>& arguments, const std::string& workingFolder,
                              const std::string& outputPath, const std::vector<std::string>& environment) const
{
    std::vector<std::string> argv = AsUser({WineTool("wine"), exePath});
    // Added after AsUser has put its own command in front, so the order is setpriv if used, the
    // loader, the program, then its arguments.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = Environment();
    env.insert(env.end(), environment.begin(), environment.end());
    return process.Start(argv, workingFolder, env, outputPath);
}

CliResult WinePrefix::RunProgram(const std::string& exePath, const std::vector<std::string>& arguments,
                                 const std::string& workingFolder, const std::string& outputPath, int timeoutSeconds,
                                 const std::vector<std::string>& environment) const
{
    ChildProcess process;
    CliResult result;
    if (StartProgram(process, exePath, arguments, workingFolder, outputPath, environment)) {
        result.status = process.Wait(timeoutSeconds);
        if (result.status < 0) process.Stop();
    }
    // Read after a time-out too, so a test can show what the program printed before it was
    // stopped.
    result.output = ReadWholeFile(outputPath);
    return result;
}

// Wine's drive Z: is the root of the Linux file system: /home/a.bin becomes Z:\home\a.bin. The
// path must be absolute, since Z: without a backslash after it means the current folder of that
// drive.
std::string WinePrefix::WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}
