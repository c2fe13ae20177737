// Sends a 2 MiB image with SendProgramBlocks to a minimal peer that
// acknowledges every block, over TCP loopback and over a pseudo-terminal, and
// measures the CPU time of a 5-second silent wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "package/package_format.h"
#include "protocol/target_protocol.h"

namespace {

// Measures two transfers of one generated image through CTargetProtocol, first over a loopback TCP
// socket and then over a pseudo-terminal, each followed by a receive that nobody answers. A peer
// thread in the same process runs AckPeer on the other end, so the frame rates include the peer's
// work. Once the last block is acknowledged the peer sends nothing more, which lets the same
// connection serve the silent wait. Elapsed time comes from the steady clock and CPU time from the
// process clock.
double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Sums the CPU time of all threads in the process, so the peer thread counts too; during the
// silent wait it is blocked or finished and adds next to nothing.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Reads frames from fd and answers each data frame with 'A'; returns the frame count.
int AckPeer(int fd, bool stopAtLast)
{
    std::vector<uint8_t> pending;
    uint8_t buf[8192];
    int frames = 0;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return frames;
        pending.insert(pending.end(), buf, buf + n);
        size_t pos = 0;
        // A frame is its data plus 11 bytes, so a 1024-byte block takes 1035. One read may bring
        // several frames or part of one; the loop answers the whole ones and leaves the rest in
        // pending for the next read.
        while (pending.size() - pos >= 11) {
            const uint8_t* f = pending.data() + pos;
            const size_t length = size_t(f[4]) << 8 | f[5];
            if (pending.size() - pos < length + 11) break;
            // The last byte is the 8-bit sum of the three before it: for target 1, 0xAA + 0x41 +
            // 0x01 gives 0xEC.
            const uint8_t ack[4] = {0xAA, 'A', f[2], uint8_t(0xAA + 'A' + f[2])};
            if (write(fd, ack, 4) != 4) return frames;
            ++frames;
            const bool last = f[3] == PhaseLast;
            pos += length + 11;
            if (last && stopAtLast) return frames;
        }
        pending.erase(pending.begin(), pending.begin() + long(pos));
    }
}

// A target of 0 means there is no limit to judge, and only the rate is printed.
void Report(const char* name, int frames, double seconds, double target)
{
    std::printf("%-22s %5d frames  %8.3f s  %9.0f frames/s", name, frames, seconds, frames / seconds);
    if (target > 0)
        std::printf("  target < %.1f s: %s\n", target, seconds < target ? "met" : "NOT met");
    else
        std::printf("\n");
}

std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> image(MaxImageSize);
    // 31 is odd, so every run of 256 bytes holds each byte value once, 0xAA included; a reader has
    // to follow the length field and cannot split frames at 0xAA.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + 7);
    return image;
}

int BenchTcp(const std::vector<uint8_t>& image)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one, which getsockname reads back.
    // Listening before the peer thread starts lets Open connect even if accept has not been
    // reached yet.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return 1;
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);

    int peerFrames = 0;
    std::thread peer([&] {
        const int fd = accept(listener, nullptr, nullptr);
        const int one = 1;
        // Sends each 4-byte acknowledgement at once instead of letting TCP hold it back to merge
        // with later data.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peerFrames = AckPeer(fd, true);
        // Stay silent for the idle measurement until the engine closes.
        uint8_t b;
        while (read(fd, &b, 1) > 0) {
        }
        close(fd);
    });

    CTargetProtocol engine(LinkTcp, RealClock());
    if (engine.Open(TcpAddress("127.0.0.1", port)) != 1) return 1;
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.SendProgramBlocks(1, 0, MaxImageSize - 1, image.data(), uint32_t(image.size()));
    const double seconds = Seconds(start);
    if (result != 0) std::printf("TCP send failed: 0x%02X\n", result);
    Report("TCP loopback, 2 MiB", 2048, seconds, 0.5);

    const double cpu0 = CpuSeconds();
    const auto idle = std::chrono::steady_clock::now();
    const FrameResult silent = engine.ReceiveFrame(1, 5);
    const double cpu = CpuSeconds() - cpu0;
    std::printf("silent 5 s wait (TCP)  %s after %.2f s, CPU %.1f ms  target < 50 ms: %s\n",
                silent == RxTimeout ? "timed out" : "UNEXPECTED", Seconds(idle), cpu * 1000,
                cpu < 0.050 ? "met" : "NOT met");
    // Close has to come before the join, because the peer's read loop ends only when the
    // connection does.
    engine.Close();
    peer.join();
    close(listener);
    (void)peerFrames;
    return result == 0 ? 0 : 1;
}

int BenchPty(const std::vector<uint8_t>& image)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    // Must be set before Open, which finds the pseudo-terminal through this variable; port index 7
    // below stands for COM8, and 4 is the index of 115200 bps.
    setenv("KESTRUNE_COM8", ptsname(master), 1);

    CTargetProtocol engine(LinkSerial, RealClock());
    if (engine.Open(ComPortAddress(7, 4)) != 1) {
        std::printf("pseudo-terminal open failed\n");
        return 1;
    }
    std::atomic<bool> done{false};
    std::thread peer([&] { AckPeer(master, true); done = true; });
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.SendProgramBlocks(1, 0, MaxImageSize - 1, image.data(), uint32_t(image.size()));
    const double seconds = Seconds(start);
    if (result != 0) std::printf("pty send failed: 0x%02X\n", result);
    Report("pseudo-terminal, 2 MiB", 2048, seconds, 0);

    const double cpu0 = CpuSeconds();
    const FrameResult silent = engine.ReceiveFrame(1, 5);
    const double cpu = CpuSeconds() - cpu0;
    std::printf("silent 5 s wait (pty)  %s, CPU %.1f ms  target < 50 ms: %s\n",
                silent == RxTimeout ? "timed out" : "UNEXPECTED", cpu * 1000, cpu < 0.050 ? "met" : "NOT met");
    engine.Close();
    peer.join();
    close(master);
    return result == 0 ? 0 : 1;
}

}  // namespace

// The second transfer runs even if the first failed. Only failed transfers change the exit code; a
// missed time target is just printed.
int main()
{
    const std::vector<uint8_t> image = MakeImage();
    int failures = BenchTcp(image);
    failures += BenchPty(image);
    return failures == 0 ? 0 : 1;
}
