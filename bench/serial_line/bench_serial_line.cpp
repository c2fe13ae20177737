// The tool against the line itself on RS-232C: an update of 256 KiB at
// 115200 bps through kestrune-sim --line-rate, whose pseudo-terminal takes
// and gives every byte in the time a cable would (ten bit times, 8N1). The
// tool's efficiency is the line time of the bytes sent and received over the
// transfer's wall time; what is lost is the tool's own time and the
// wake-ups of its waits. The product's erase and write times are set to 0 so
// that only the tool and the line are measured.
//
// First it checks on a bare pseudo-terminal that the link's 10 ms wait ends
// when a byte arrives rather than at the end of the tick.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.h"
#include "link/serial_link.h"
#include "package/package_format.h"
#include "protocol/target_protocol.h"

namespace {

constexpr uint32_t ImageBytes = 256 * 1024;
constexpr uint32_t LineBps = 115200;
constexpr uint8_t BaudIndex115200 = 4;
constexpr uint8_t Com8 = 7;
constexpr double Goal = 0.99;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double LineSeconds(uint64_t bytes) { return double(bytes) * 10.0 / LineBps; }

// How long WaitReadable(10) lasts when a byte arrives 3 ms into it; best of five.
double WaitEndsAfterByteMs()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    setenv("KESTRUNE_COM8", ptsname(master), 1);
    CSerialLink link(RealClock());
    if (link.Open(Com8, BaudIndex115200) != 1) return -1;
    double best = -1;
    for (int k = 0; k < 5; ++k) {
        std::thread writer([master] {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const uint8_t b = 0x55;
            if (write(master, &b, 1) != 1) std::perror("pseudo-terminal write");
        });
        const auto start = std::chrono::steady_clock::now();
        link.WaitReadable(10);
        const double ms = Seconds(start) * 1000;
        writer.join();
        uint8_t got = 0;
        while (link.BytesWaiting() > 0 && link.ReadByte(&got)) {
        }
        if (best < 0 || ms < best) best = ms;
    }
    link.Close();
    close(master);
    return best;
}

struct Product {
    pid_t pid = -1;
    std::string device;
};

// Starts kestrune-sim on a pseudo-terminal at the line rate and waits for "ready".
Product StartProduct()
{
    Product product;
    int out[2];
    if (pipe(out) != 0) return product;
    product.pid = fork();
    if (product.pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const char* sim = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
        execl(sim, sim, "--serial", "--line-rate", "--update-mode", "--connect-baud", "115200", "--erase-ms", "0",
              "--write-ms", "0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (text.find("ready\n") == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    const size_t at = text.find("serial ");
    if (at != std::string::npos && text.find("ready\n") != std::string::npos)
        product.device = text.substr(at + 7, text.find('\n', at) - at - 7);
    return product;
}

std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> image(ImageBytes);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5);
    return image;
}

// Frame bytes of a transfer of n bytes in 1024-byte blocks, and their count.
uint64_t FrameBytes(uint32_t n, uint32_t& frames)
{
    frames = (n + MaxBlockData - 1) / MaxBlockData;
    return uint64_t(n) + 11ull * frames;
}

}  // namespace

int main()
{
    const double wakeMs = WaitEndsAfterByteMs();
    std::printf("pseudo-terminal: a byte 3 ms into a 10 ms wait ends it after %.2f ms\n", wakeMs);
    char value[48];
    std::snprintf(value, sizeof value, "%.2f ms", wakeMs);
    const bool wakeMet = wakeMs > 0 && wakeMs < 9.0;
    PrintBenchRow("pty: 10 ms wait ends at a byte", value, "byte at 3 ms", FormatRatio(wakeMs / 3.0),
                  "ends < 9 ms", wakeMet);

    const Product product = StartProduct();
    if (product.device.empty()) {
        std::fprintf(stderr, "kestrune-sim did not start\n");
        if (product.pid > 0) kill(product.pid, SIGTERM);
        return 1;
    }
    setenv("KESTRUNE_COM8", product.device.c_str(), 1);
    const std::vector<uint8_t> image = MakeImage();
    std::vector<uint8_t> buffer(MaxImageSize);

    CTargetProtocol engine(LinkSerial, RealClock());
    int failed = 0;
    double sendSeconds = 0, readSeconds = 0;
    uint32_t count = 0;
    if (engine.Open(ComPortAddress(Com8, BaudIndex115200)) != 1 || engine.ConnectTarget(1, 5) != 1 ||
        engine.DeclareArea(1, AreaProgram, 0x0101, 0, ImageBytes - 1) != 0) {
        failed = 1;
    } else {
        auto start = std::chrono::steady_clock::now();
        failed = engine.SendProgramBlocks(1, 0, ImageBytes - 1, image.data(), ImageBytes);
        sendSeconds = Seconds(start);
        if (!failed) {
            start = std::chrono::steady_clock::now();
            failed = engine.ReadBack(1, 0, ImageBytes - 1, buffer.data(), &count) == 1 ? 0 : 1;
            readSeconds = Seconds(start);
            if (!failed && (count != ImageBytes || !std::equal(image.begin(), image.end(), buffer.begin()))) failed = 1;
        }
    }
    engine.Close();
    kill(product.pid, SIGTERM);
    waitpid(product.pid, nullptr, 0);
    if (failed) {
        std::fprintf(stderr, "the transfer through kestrune-sim failed (0x%02X)\n", failed);
        return 1;
    }

    // Stop and wait, nothing resent: each block out and its 'A' back; the
    // read-back adds the 'S' request and its 'A'.
    uint32_t frames = 0;
    const uint64_t blockBytes = FrameBytes(ImageBytes, frames);
    const double sendLine = LineSeconds(blockBytes + 4ull * frames);
    const double readLine = LineSeconds(13 + 4 + blockBytes + 4ull * frames);
    std::printf("256 KiB at %u bps, %u frames: send %.3f s for %.3f s of line time, read-back %.3f s for %.3f s\n",
                LineBps, frames, sendSeconds, sendLine, readSeconds, readLine);
    std::snprintf(value, sizeof value, "%.3f s", sendSeconds);
    char line[48];
    std::snprintf(line, sizeof line, "%.3f s line", sendLine);
    const bool sendMet = sendLine / sendSeconds >= Goal;
    PrintBenchRow("serial send 256 KiB at 115200 (line rate)", value, line, FormatPercent(sendLine / sendSeconds),
                  ">= 99 %", sendMet);
    std::snprintf(value, sizeof value, "%.3f s", readSeconds);
    std::snprintf(line, sizeof line, "%.3f s line", readLine);
    const bool readMet = readLine / readSeconds >= Goal;
    PrintBenchRow("serial read-back 256 KiB at 115200 (line rate)", value, line,
                  FormatPercent(readLine / readSeconds), ">= 99 %", readMet);
    return wakeMet && sendMet && readMet ? 0 : 1;
}
