// The engine against the floor of its own exchange on TCP loopback.
//
// The floor is the same stop-and-wait exchange with nothing else done: a
// bare client with blocking reads of exact sizes and TCP_NODELAY, talking to
// the same peer process as the engine. Absolute times swing with the load of
// the machine, so the runs alternate (floor, engine, floor, engine ...) and
// each figure is the best of its runs, compared as a ratio taken in one run.
//
//   send       2 MiB in 1035-byte 'P' frames, each answered by a 4-byte 'A'
//              (the engine: SendProgramBlocks)
//   read-back  an 'S' request, then 2 MiB in 'P' frames from the peer, each
//              answered by the client's 'A' (the engine: ReadBack)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_row.h"
#include "package/package_format.h"
#include "protocol/target_protocol.h"

namespace {

constexpr int Rounds = 9;
constexpr uint8_t Target = 1;
constexpr double Goal = 1.5;

using Frame = std::vector<uint8_t>;

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

uint8_t Sum(const uint8_t* bytes, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    return uint8_t(sum);
}

std::vector<uint8_t> MakeImage()
{
    std::vector<uint8_t> image(MaxImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + 7);
    return image;
}

// The image as the 'P' frames of one transfer: phase 1, 2 ... 2, 3.
std::vector<Frame> ProgramFrames(const std::vector<uint8_t>& image)
{
    std::vector<Frame> frames;
    const size_t count = image.size() / MaxBlockData;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t address = uint32_t(k * MaxBlockData);
        const uint8_t phase = k == 0 ? PhaseFirst : (k + 1 == count ? PhaseLast : PhaseMiddle);
        Frame f = {0xAA, 'P', Target, phase, uint8_t(MaxBlockData >> 8), uint8_t(MaxBlockData & 0xFF),
                   uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
        f.insert(f.end(), image.begin() + long(address), image.begin() + long(address + MaxBlockData));
        f.push_back(Sum(f.data(), f.size()));
        frames.push_back(std::move(f));
    }
    return frames;
}

Frame Ack() { return {0xAA, 'A', Target, uint8_t(0xAA + 'A' + Target)}; }

Frame UploadRequest()
{
    Frame f = {0xAA, 'S', Target, AreaProgram, 0, 0, 0, 0};
    const uint32_t end = MaxImageSize - 1;
    f.insert(f.end(), {uint8_t(end >> 24), uint8_t(end >> 16), uint8_t(end >> 8), uint8_t(end)});
    f.push_back(Sum(f.data(), f.size()));
    return f;
}

// Blocking read of exactly n bytes; false when the other end closed.
bool ReadExactly(int fd, uint8_t* bytes, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::recv(fd, bytes + done, n - done, MSG_WAITALL);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t n) { return ::send(fd, bytes, n, MSG_NOSIGNAL) == ssize_t(n); }

void NoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// ---- the peer: a process of its own, the same for the floor and the engine ----

void ServeConnection(int fd, const std::vector<Frame>& upload)
{
    const Frame ack = Ack();
    uint8_t f[MaxFrameLength];
    if (!ReadExactly(fd, f, 2)) return;
    if (f[1] == 'P') {
        // Take each block by its length field, answer 'A', until the last.
        for (;;) {
            if (!ReadExactly(fd, f + 2, 4)) return;
            const size_t rest = (size_t(f[4]) << 8 | f[5]) + 5;
            if (!ReadExactly(fd, f + 6, rest) || !WriteAll(fd, ack.data(), ack.size())) return;
            if (f[3] == PhaseLast) break;
            if (!ReadExactly(fd, f, 2)) return;
        }
    } else if (f[1] == 'S') {
        // Confirm the request, then send every frame and wait for its 'A'.
        if (!ReadExactly(fd, f + 2, 11) || !WriteAll(fd, ack.data(), ack.size())) return;
        for (const Frame& frame : upload)
            if (!WriteAll(fd, frame.data(), frame.size()) || !ReadExactly(fd, f, ack.size())) return;
    }
    while (::recv(fd, f, sizeof f, 0) > 0) {
    }
}

void RunPeer(int listener, const std::vector<Frame>& upload)
{
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) _exit(0);
        NoDelay(fd);
        ServeConnection(fd, upload);
        close(fd);
    }
}

// ---- the floor: a bare client ----

int ConnectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

double FloorSend(uint16_t port, const std::vector<Frame>& frames)
{
    const int fd = ConnectTo(port);
    if (fd < 0) return -1;
    uint8_t answer[4];
    const auto start = std::chrono::steady_clock::now();
    for (const Frame& f : frames)
        if (!WriteAll(fd, f.data(), f.size()) || !ReadExactly(fd, answer, sizeof answer)) {
            close(fd);
            return -1;
        }
    const double seconds = Seconds(start);
    close(fd);
    return seconds;
}

double FloorReadBack(uint16_t port, size_t frameCount)
{
    const int fd = ConnectTo(port);
    if (fd < 0) return -1;
    const Frame request = UploadRequest();
    const Frame ack = Ack();
    uint8_t f[MaxFrameLength];
    const auto start = std::chrono::steady_clock::now();
    bool ok = WriteAll(fd, request.data(), request.size()) && ReadExactly(fd, f, 4);
    for (size_t k = 0; ok && k < frameCount; ++k)
        ok = ReadExactly(fd, f, MaxFrameLength) && WriteAll(fd, ack.data(), ack.size());
    const double seconds = Seconds(start);
    close(fd);
    return ok ? seconds : -1;
}

// ---- the engine ----

double EngineSend(uint16_t port, const std::vector<uint8_t>& image)
{
    CTargetProtocol engine(LinkTcp, RealClock());
    if (engine.Open(TcpAddress("127.0.0.1", port)) != 1) return -1;
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.SendProgramBlocks(Target, 0, MaxImageSize - 1, image.data(), uint32_t(image.size()));
    const double seconds = Seconds(start);
    engine.Close();
    if (result != 0) std::printf("engine send failed: 0x%02X\n", result);
    return result == 0 ? seconds : -1;
}

double EngineReadBack(uint16_t port, const std::vector<uint8_t>& image, std::vector<uint8_t>& buffer)
{
    CTargetProtocol engine(LinkTcp, RealClock());
    if (engine.Open(TcpAddress("127.0.0.1", port)) != 1) return -1;
    uint32_t count = 0;
    const auto start = std::chrono::steady_clock::now();
    const int result = engine.ReadBack(Target, 0, MaxImageSize - 1, buffer.data(), &count);
    const double seconds = Seconds(start);
    engine.Close();
    const bool same = result == 1 && count == image.size() && std::equal(image.begin(), image.end(), buffer.begin());
    if (!same) std::printf("engine read-back failed: result %d, %u bytes%s\n", result, count, result == 1 ? ", data differ" : "");
    return same ? seconds : -1;
}

double Best(const std::vector<double>& runs)
{
    double best = -1;
    for (double s : runs)
        if (s < 0) return -1;
        else if (best < 0 || s < best) best = s;
    return best;
}

}  // namespace

int main()
{
    const std::vector<uint8_t> image = MakeImage();
    const std::vector<Frame> frames = ProgramFrames(image);
    std::vector<uint8_t> buffer(MaxImageSize);

    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::perror("listen on 127.0.0.1");
        return 1;
    }
    const uint16_t port = ntohs(a.sin_port);
    const pid_t peer = fork();
    if (peer == 0) RunPeer(listener, frames);
    close(listener);

    std::vector<double> floorSend, engineSend, floorRead, engineRead;
    std::printf("TCP loopback, 2 MiB in %zu frames of %u bytes, stop and wait; seconds per run\n", frames.size(),
                unsigned(MaxFrameLength));
    std::printf("round  floor send  engine send  floor read-back  engine read-back\n");
    for (int r = 1; r <= Rounds; ++r) {
        // Who goes first changes every round, so neither always meets a warmer machine.
        if (r % 2) {
            floorSend.push_back(FloorSend(port, frames));
            engineSend.push_back(EngineSend(port, image));
            floorRead.push_back(FloorReadBack(port, frames.size()));
            engineRead.push_back(EngineReadBack(port, image, buffer));
        } else {
            engineSend.push_back(EngineSend(port, image));
            floorSend.push_back(FloorSend(port, frames));
            engineRead.push_back(EngineReadBack(port, image, buffer));
            floorRead.push_back(FloorReadBack(port, frames.size()));
        }
        std::printf("%5d  %10.3f  %11.3f  %15.3f  %16.3f\n", r, floorSend.back(), engineSend.back(), floorRead.back(),
                    engineRead.back());
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);

    const double fs = Best(floorSend), es = Best(engineSend), fr = Best(floorRead), er = Best(engineRead);
    if (fs <= 0 || es <= 0 || fr <= 0 || er <= 0) {
        std::printf("a run failed\n");
        return 1;
    }
    std::printf("best of %d: send %.3f s against a floor of %.3f s (%.2fx), read-back %.3f s against %.3f s (%.2fx)\n",
                Rounds, es, fs, es / fs, er, fr, er / fr);
    char value[32], floor[32];
    std::snprintf(value, sizeof value, "%.3f s", es);
    std::snprintf(floor, sizeof floor, "%.3f s", fs);
    const bool sendMet = es / fs <= Goal;
    PrintBenchRow("TCP send 2 MiB (SendProgramBlocks)", value, floor, FormatRatio(es / fs), "<= 1.50x", sendMet);
    std::snprintf(value, sizeof value, "%.3f s", er);
    std::snprintf(floor, sizeof floor, "%.3f s", fr);
    const bool readMet = er / fr <= Goal;
    PrintBenchRow("TCP read-back 2 MiB (ReadBack)", value, floor, FormatRatio(er / fr), "<= 1.50x", readMet);
    return sendMet && readMet ? 0 : 1;
}
