/*
 * A stop is taken in one of two ways here: by a handler set with sigaction, or by sigwait in a
 * thread that has the signals blocked. Threads inherit the mask of the thread that starts them, so
 * the constructor's block covers those started from its thread afterwards.
 */
#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console_stop.h"

namespace {

sigset_t StopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void OnConsoleStop(void (*handler)(int))
{
    // Zeroed flags leave SA_RESTART out, so a blocking call that the signal interrupts can return
    // with EINTR.
    struct sigaction action {};
    action.sa_handler = handler;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

unsigned StandardOutputColumns()
{
    winsize size{};
    if (isatty(STDOUT_FILENO) != 1 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

CStopWaiter::CStopWaiter()
{
    // Signals go to the one thread that waits; the others never see them.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void CStopWaiter::Wait()
{
    const sigset_t signals = StopSignals();
    int received = 0;
    sigwait(&signals, &received);
}

// A blocked signal stays pending, so a Wake that comes before Wait still ends it.
void CStopWaiter::Wake() { kill(getpid(), SIGTERM); }
