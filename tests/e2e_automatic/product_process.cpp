/*
 * Runs the simulator as a child whose standard output comes back through a pipe. Start forks it,
 * then gathers output until the ready line shows, the child ends or the time is up. A Start that
 * fails after the fork leaves child and pipe to Stop, which resets both members, so calling it
 * again does nothing.
 */
#include "product_process.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

int CProductProcess::Start(const std::vector<std::string>& arguments, int timeoutMs)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 0;
    const std::string program = std::string(KESTRUNE_BUILD_DIR) + "/tools/sim/kestrune-sim";
    pid_ = fork();
    if (pid_ < 0) return 0;
    if (pid_ == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers copied from the test process.
        _exit(127);
    }
    // With this end still open, read would not see end of file when the child dies early.
    close(pipeFds[1]);
    out_ = pipeFds[0];
    int waited = 0;
    while (output_.find("ready\n") == std::string::npos) {
        pollfd p{out_, POLLIN, 0};
        if (waited >= timeoutMs) return 0;
        if (poll(&p, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char buffer[512];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) return 0;  // ended before it was ready
        output_.append(buffer, size_t(n));
    }
    return 1;
}

void CProductProcess::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
}
