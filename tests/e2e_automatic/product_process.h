// A simulated product (kestrune-sim) on a loopback address of its own,
// started for one test and stopped with it.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

class CProductProcess {
public:
    CProductProcess() = default;
    ~CProductProcess() { Stop(); }
    CProductProcess(const CProductProcess&) = delete;
    CProductProcess& operator=(const CProductProcess&) = delete;

    // Starts kestrune-sim with arguments and waits (at most timeoutMs) for
    // its "ready" line. 1/0; the lines it printed are kept.
    int Start(const std::vector<std::string>& arguments, int timeoutMs = 10000);
    // SIGTERM, then waits for it to end.
    void Stop();
    const std::string& Output() const { return output_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};
