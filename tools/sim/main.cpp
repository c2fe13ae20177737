// kestrune-sim: a simulated product. See --help and README.md beside it.
#include <csignal>
#include <cstdio>
#include <string>

#include "options.h"
#include "platform/program_version.h"
#include "replay.h"
#include "scenario.h"
#include "simulator.h"

namespace {
// The handlers do nothing but store 1: a volatile sig_atomic_t is what a signal handler may
// portably write, while printing or allocating there could deadlock.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t mendRequested = 0;
void OnStopSignal(int) { stopRequested = 1; }
void OnMendSignal(int) { mendRequested = 1; }
}  // namespace

int main(int argc, char** argv)
{
    SimConfig config;
    std::string error;
    switch (ParseOptions(argc, argv, config, error)) {
    case OptionsHelp: std::fputs(HelpText(), stdout); return 0;
    case OptionsVersion: std::fputs(VersionText("kestrune-sim").c_str(), stdout); return 0;
    case OptionsError: std::fprintf(stderr, "kestrune-sim: %s\n", error.c_str()); return 2;
    case OptionsRun: break;
    }
    // Comes after parsing, when the targets named by the scenario and the options are already in
    // config.
    ApplyDefaultTargets(config);

    // The empty braces zero sa_flags, so SA_RESTART is off and a blocking read returns with EINTR
    // when a signal comes, instead of sleeping on.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction mend {};
    mend.sa_handler = OnMendSignal;
    sigaction(SIGUSR1, &mend, nullptr);
    // Without this, writing to a socket whose peer has gone would end the process; now the write
    // fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    if (!config.replayPath.empty()) {
        CReplay replay(config);
        if (!replay.Start(error)) {
            std::fprintf(stderr, "kestrune-sim: %s\n", error.c_str());
            return 2;
        }
        return replay.Run(stopRequested);
    }

    CSimulator sim(config);
    if (!sim.Start(error)) {
        std::fprintf(stderr, "kestrune-sim: %s\n", error.c_str());
        return 1;
    }
    sim.Run(stopRequested, mendRequested);
    if (!sim.Finish(error)) {
        std::fprintf(stderr, "kestrune-sim: dump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
