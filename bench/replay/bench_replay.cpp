// kestrune-sim --replay reads its trace as a stream: the peak memory of a
// replay of a twenty-minute trace against that of a one-minute trace, and
// the time of a replay at the recorded pace against the recorded run. Each
// trace is a transfer of program blocks over the frame port, a block a
// 100 ms; this program plays the tool's side as fast as the replay answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.h"

namespace {

constexpr uint16_t FramePort = 15000;
const char* const Address = "127.0.0.1";

// Builds a 1035-byte frame: 10 header bytes, 1024 of data and a final byte holding the sum of all
// the others modulo 256. Bytes 4 and 5 read 0x04 0x00, the data length 1024 high byte first.
// WriteTrace and Replay both call this with the same index, so the bytes sent equal the bytes
// recorded.
std::vector<uint8_t> Block(uint32_t index)
{
    std::vector<uint8_t> frame(1035);
    frame[0] = 0xAA;
    frame[1] = 'P';
    frame[2] = 1;
    frame[3] = 2;
    frame[4] = 0x04;
    for (size_t i = 10; i + 1 < frame.size(); ++i) frame[i] = uint8_t(i * 7 + index);
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) sum += frame[i];
    frame.back() = uint8_t(sum);
    return frame;
}

// Appends one trace line to out: time, port, mark, decoded text, byte count, the bytes in hex,
// then the same bytes as text with a dot for each unprintable one. The 'A' frame ends up as "[4]
// AA 41 01 EC |.A..|".
void Line(std::string& out, uint64_t micros, const char* mark, const char* decoded, const std::vector<uint8_t>& bytes)
{
    char head[96];
    std::snprintf(head, sizeof head, "%6llu.%06llu frame:%-6u %s %s  [%zu] ", (unsigned long long)(micros / 1000000),
                  (unsigned long long)(micros % 1000000), unsigned(FramePort), mark, decoded, bytes.size());
    out += head;
    static const char Hex[] = "0123456789ABCDEF";
    for (uint8_t b : bytes) {
        out += Hex[b >> 4];
        out += Hex[b & 15];
        out += ' ';
    }
    out += '|';
    for (uint8_t b : bytes) out += b >= 0x20 && b < 0x7F ? char(b) : '.';
    out += "|\n";
}

// A trace of `seconds` of blocks, each answered 'A' 1 ms later.
void WriteTrace(const std::string& path, uint32_t seconds)
{
    std::ofstream file(path, std::ios::binary);
    file << "# kestrune wire trace 2\n";
    file << "     0.000100 frame:" << FramePort << "   * connected to " << Address << "\n";
    // The last byte is the sum of the first three: 0xAA + 0x41 + 0x01 = 0xEC.
    const std::vector<uint8_t> ack{0xAA, 'A', 1, 0xEC};
    std::string out;
    for (uint32_t i = 0; i < seconds * 10; ++i) {
        // Block 0 falls at 0.001000, after the connect line. With 60 seconds the last block, i =
        // 599, falls at 59.901000, before the close line at 60.500000.
        const uint64_t at = 1000 + uint64_t(i) * 100000;
        Line(out, at, "\xE2\x86\x92", "01 'P' phase 2", Block(i));
        Line(out, at + 1000, "\xE2\x86\x90", "01 'A'", ack);
        // Written out block by block, so this program never holds a whole trace in memory.
        file << out;
        out.clear();
    }
    file << "  " << seconds << ".500000 frame:" << FramePort << "   * closed\n";
}

struct Outcome {
    long peakKilobytes = 0;
    double seconds = 0;
    bool followed = false;
};

// Runs the simulator on the trace as a child process and plays the other end of the connection.
// The value of seconds must be the one the trace was written with, since it sets how many blocks
// are sent.
Outcome Replay(const std::string& trace, uint32_t seconds, const char* pace)
{
    Outcome outcome;
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string sim = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
        // Keeps the simulator's standard output out of the rows this program prints.
        const int null = ::open("/dev/null", 1);
        dup2(null, 1);
        execl(sim.c_str(), sim.c_str(), "--replay", trace.c_str(), "--address", Address, "--pace", pace,
              static_cast<char*>(nullptr));
        // Reached only when execl fails; the status 127 then leaves followed false.
        _exit(127);
    }
    // Started right after the fork, so the time includes the simulator's start and its exit.
    const auto start = std::chrono::steady_clock::now();
    int fd = -1;
    // The simulator needs time before it listens, so a refused connect is retried every 100 ms, up
    // to 600 times, with a new socket for each attempt.
    for (int attempt = 0; attempt < 600 && fd < 0; ++attempt) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(FramePort);
        inet_pton(AF_INET, Address, &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    bool answered = fd >= 0;
    int one = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (uint32_t i = 0; answered && i < seconds * 10; ++i) {
        const std::vector<uint8_t> block = Block(i);
        answered = ::send(fd, block.data(), block.size(), 0) == ssize_t(block.size());
        uint8_t ack[4];
        size_t got = 0;
        // TCP may deliver the four bytes in pieces. An error or a closed connection clears
        // answered, which ends both loops.
        while (answered && got < sizeof ack) {
            const ssize_t n = ::recv(fd, ack + got, sizeof ack - got, 0);
            answered = n > 0;
            got += n > 0 ? size_t(n) : 0;
        }
    }
    if (fd >= 0) ::close(fd);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, so the peaks of the separate replays don't mix.
    wait4(pid, &status, 0, &usage);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.peakKilobytes = usage.ru_maxrss;
    outcome.followed = answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

}  // namespace

int main()
{
    char folder[] = "/tmp/bench-replay-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string shortTrace = std::string(folder) + "/one-minute.trace";
    const std::string longTrace = std::string(folder) + "/twenty-minutes.trace";
    WriteTrace(shortTrace, 60);
    WriteTrace(longTrace, 20 * 60);
    // The replays run one after another because they share FramePort.
    const Outcome one = Replay(shortTrace, 60, "fast");
    const Outcome twenty = Replay(longTrace, 20 * 60, "fast");
    // The product's delays as recorded: never longer than the recorded run.
    const Outcome paced = Replay(shortTrace, 60, "recorded");
    // The stream opens at its end, so tellg gives the file size, about 51 MB; it must be read
    // before the trace is removed.
    std::printf("one minute: %ld kB peak, %.1f s; twenty minutes: %ld kB peak, %.1f s (%zu MB of trace)\n",
                one.peakKilobytes, one.seconds, twenty.peakKilobytes, twenty.seconds,
                size_t(std::ifstream(longTrace, std::ios::ate | std::ios::binary).tellg() / 1000000));
    std::remove(shortTrace.c_str());
    std::remove(longTrace.c_str());
    ::rmdir(folder);
    // Checked after the clean-up, so a failed run leaves no traces behind, and before the ratio,
    // so its figures never become rows.
    if (!one.followed || !twenty.followed || !paced.followed) {
        std::printf("a replay did not complete\n");
        return 1;
    }
    const double ratio = double(twenty.peakKilobytes) / double(one.peakKilobytes);
    PrintBenchRow("replay peak memory, 20 min trace vs 1 min", std::to_string(twenty.peakKilobytes) + " kB",
                  std::to_string(one.peakKilobytes) + " kB", FormatRatio(ratio), "<= 1.1x", ratio <= 1.1);
    char took[32];
    std::snprintf(took, sizeof took, "%.2f s", paced.seconds);
    PrintBenchRow("replay time, 1 min trace at its recorded pace, vs the recorded run", took, "60 s",
                  FormatRatio(paced.seconds / 60.0), "<= 1.0x", paced.seconds <= 60.0);
    // A missed goal shows only in its row; the exit status doesn't change.
    return 0;
}
