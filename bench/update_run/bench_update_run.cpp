// Times one whole Ethernet update run of the demo package against
// kestrune-sim and splits it into the fixed pauses the product needs, the
// time spent waiting for the product (the line), and the tool's own time
// (its CPU time). The tool's own time must stay under 5 % of the run that
// pauses and line alone would take. The run history is on, as in the
// programs: its writer's CPU time is the tool's own too.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/history/history_writer.h"
#include "app/run_recorder.h"
#include "bench_row.h"
#include "package/package_loader.h"
#include "report/error_codes.h"
#include "update/update_controller.h"

namespace {

// The real clock, adding up how long the fixed pauses really took.
class CPauseCountingClock : public IClock {
public:
    uint64_t NowMicros() override { return RealClock().NowMicros(); }
    // Adds the measured length of the sleep, not the requested one: a 10 ms pause that lasts 10.2
    // ms counts as 10200 microseconds. Otherwise the oversleep would show up as line time. Waits
    // that do not go through this method are not counted here and do end up in line time.
    void SleepMillis(uint32_t ms) override
    {
        const uint64_t start = RealClock().NowMicros();
        RealClock().SleepMillis(ms);
        pausedMicros += RealClock().NowMicros() - start;
    }
    uint64_t pausedMicros = 0;
};

// The controller without a window: the texts are counted, not shown.
class CBenchController : public IUpdateHooks, public CUpdateController {
public:
    // IUpdateHooks is the first base, so it is already constructed when CUpdateController receives
    // *this as its hooks; the order of the bases matters.
    explicit CBenchController(IClock& clock) : CUpdateController(clock, *this) {}
    void PublishRunEvent(const RunEvent& event) override
    {
        // The recorder sees each event before it is sorted below. It is null until main sets it
        // after the package has loaded, hence the test.
        if (recorder) recorder->OnRunEvent(event, *this);
        switch (event.kind) {
        case RunEventKind::Report:
            std::fprintf(stderr, "failure: target %d error 0x%02X step %d\n", event.targetId, event.errorCode,
                         event.step);
            break;
        case RunEventKind::Alert:
            // Alerts that do not stop the run are neither printed nor counted in texts.
            if (event.stop) std::fprintf(stderr, "alert: %s\n", event.text.c_str());
            break;
        case RunEventKind::Result:
            result = event.resultCode;
            break;
        default:
            ++texts;
            break;
        }
    }
    void PumpMessages() override {}
    void CloseStatusWindow() override {}
    void TakeControls() override {}
    void DisableAllControls() override {}
    void UpdateControlStates() override {}
    // Stays -1 until a Result event arrives; a later one replaces it.
    int result = -1;
    long texts = 0;
    CRunRecorder* recorder = nullptr;  // the run history, on as in the programs
};

// User plus system time of all threads of this process, which includes any thread the history
// writer runs. RUSAGE_SELF leaves out child processes, so the simulator's work is not charged to
// the tool.
double CpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns the child's pid, or -1 when fork fails. The child sends its output to a file, which
// WaitReady polls, so no pipe has to be drained during the timed run.
pid_t StartProduct(const std::string& address, const std::string& output)
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::FILE* out = std::freopen(output.c_str(), "w", stdout);
    (void)out;
    dup2(1, 2);
    const char* sim = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
    execl(sim, sim, "--address", address.c_str(), "--slots", "20", "--targets", "01,02,03,06", "--target",
          "01:check=1", "--target", "02:check=2", "--target", "03:check=4", "--target", "06:check=6",
          static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit ends the child without running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
}

// Rereads the whole file every 20 ms, up to 250 times, so it gives up after about 5 seconds. A
// file that does not exist yet reads as empty text and simply costs another round.
bool WaitReady(const std::string& output)
{
    for (int k = 0; k < 250; ++k) {
        std::ifstream file(output);
        std::stringstream text;
        text << file.rdbuf();
        if (text.str().find("ready") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string package = KESTRUNE_BUILD_DIR "/demo/KPLZ_MDX770RQ_R0039.bin";
    std::string address = "127.0.0.3";
    // Options come in pairs; the bound k + 1 < argc drops a last option that has no value, and
    // unknown names are skipped together with their value.
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--package") == 0) package = argv[k + 1];
        if (std::strcmp(argv[k], "--ip") == 0) address = argv[k + 1];
    }

    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/kestrune-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    // Set before the fork, so the simulator inherits the same folder.
    setenv("KESTRUNE_HOME", folder, 1);
    const std::string simOutput = std::string(folder) + "/sim.txt";
    const pid_t sim = StartProduct(address, simOutput);
    if (sim < 0 || !WaitReady(simOutput)) {
        std::fprintf(stderr, "kestrune-sim did not start on %s\n", address.c_str());
        if (sim > 0) kill(sim, SIGTERM);
        return 1;
    }

    CPauseCountingClock clock;
    CBenchController controller(clock);
    ControllerState& state = controller.State();
    if (!LoadPackage(package, false, "", state.package, controller)) {
        std::fprintf(stderr, "cannot load %s\n", package.c_str());
        kill(sim, SIGTERM);
        return 1;
    }
    state.linkType = LinkEthernet;
    int parts[4] = {};
    std::sscanf(address.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    for (int k = 0; k < 4; ++k) state.ipAddress[size_t(k)] = uint8_t(parts[k]);
    state.ipOctets = state.ipAddress;
    state.checkMode = CheckModeSum;
    state.skipSameVersion = false;
    state.backupParameters = false;
    for (int r = 0; r < MaxTargets; ++r) {
        // A target ID of 0 marks an unused entry; every used one is selected, and the count must
        // match the flags.
        state.targetSelected[size_t(r)] = state.package.targets[size_t(r)].targetId != 0;
        if (state.targetSelected[size_t(r)]) ++state.targetsSelected;
    }

    // Declared before the recorder, which keeps a pointer to it, so that it is destroyed after it.
    CHistoryWriter history(std::string(folder) + "/history.sqlite", "bench_update_run");
    CRunRecorder recorder(&history, "bench_update_run");
    controller.recorder = &recorder;
    // Both readings start here, after the simulator's start and the package load, so neither is
    // part of the run.
    const double cpuBefore = CpuSeconds();
    const uint64_t start = clock.NowMicros();
    recorder.Begin("update", controller);
    controller.RunUpdate();
    recorder.End(controller);
    // Finish comes before the closing readings so that the history's remaining work is included in
    // both whole and own.
    history.Finish();
    const double whole = double(clock.NowMicros() - start) / 1e6;
    const double own = CpuSeconds() - cpuBefore;
    const double pauses = double(clock.pausedMicros) / 1e6;
    // Line time is what remains: a 20 s run with 12 s of pauses and 0.4 s of CPU leaves 7.6 s. CPU
    // time spent on another thread during a pause or wait is subtracted here as well.
    const double line = whole - pauses - own;
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    DeleteWorkFiles(state.package);

    // The base is the run without the tool's own time: 0.4 s over 12 + 7.6 s is about 2.04 %.
    const double overhead = 100.0 * own / (pauses + line);
    std::printf("update run of %s over Ethernet (%u targets), result %d\n", package.c_str(),
                unsigned(state.targetsSelected), controller.result);
    std::printf("  whole run        %8.3f s\n", whole);
    std::printf("  fixed pauses     %8.3f s\n", pauses);
    std::printf("  line time        %8.3f s  (waiting for the product's answers)\n", line);
    std::printf("  tool's own time  %8.3f s  (CPU, user + system)\n", own);
    std::printf("  overhead         %8.3f %%  of pauses + line (limit 5 %%)\n", overhead);
    // A run that ends early could look cheap, so the overhead counts only together with a
    // completed result.
    const bool pass = controller.result == ResultCompleted && overhead < 5.0;
    char value[32], reference[48];
    std::snprintf(value, sizeof value, "%.3f s CPU", own);
    std::snprintf(reference, sizeof reference, "%.3f s pauses + line", pauses + line);
    // FormatPercent takes a fraction, such as 0.0204, whereas overhead is already multiplied by
    // 100.
    PrintBenchRow("Ethernet update run: tool's own time", value, reference, FormatPercent(own / (pauses + line)),
                  "< 5 %", pass);
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
