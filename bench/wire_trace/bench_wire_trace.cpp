// Sends a 2 MiB image with SendProgramBlocks over TCP loopback to a peer that
// acknowledges every block, without and with the wire trace, and prints both
// times. The trace must not slow the transfer by more than a fifth.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "package/package_format.h"
#include "platform/private_file.h"
#include "protocol/target_protocol.h"
#include "update/wire_trace.h"

namespace {

// Answers every data frame on fd with 'A' until the last block.
void AckPeer(int fd)
{
    // Holds bytes not yet answered. A read can end in the middle of a frame, and that tail has to
    // survive until the next read completes it.
    std::vector<uint8_t> pending;
    uint8_t buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        pending.insert(pending.end(), buf, buf + n);
        size_t pos = 0;
        bool last = false;
        // Needs at least the 11 bytes that surround the data before it looks at the length field;
        // a block of 1024 bytes is then complete at 1035. After the last block the loop stops, and
        // the function returns without waiting for the sender to close.
        while (!last && pending.size() - pos >= 11) {
            const uint8_t* f = pending.data() + pos;
            const size_t length = size_t(f[4]) << 8 | f[5];
            if (pending.size() - pos < length + 11) break;
            const uint8_t ack[4] = {0xAA, 'A', f[2], uint8_t(0xAA + 'A' + f[2])};
            if (write(fd, ack, 4) != 4) return;
            last = f[3] == PhaseLast;
            pos += length + 11;
        }
        pending.erase(pending.begin(), pending.begin() + long(pos));
        if (last) return;
    }
}

// One transfer; seconds, or a negative number when it failed.
double SendOnce(const std::vector<uint8_t>& image, ILinkTrace* trace)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port for each transfer; listening already, the socket
    // can queue the connection before the thread calls accept.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread peer([&] {
        const int fd = accept(listener, nullptr, nullptr);
        const int one = 1;
        // Without this, TCP could delay the small acknowledgements, and the sender's waits would
        // blur the cost of the trace.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        AckPeer(fd);
        close(fd);
    });

    double seconds = -1;
    {
        // The inner block destroys the engine before the join below; after a send that broke off,
        // the peer is still in read until the connection goes away.
        CTargetProtocol engine(LinkTcp, RealClock());
        // Set before Open so that the trace is in place from the start; a null pointer gives the
        // plain transfer.
        engine.SetLinkTrace(trace);
        if (engine.Open(TcpAddress("127.0.0.1", ntohs(a.sin_port))) == 1) {
            const auto start = std::chrono::steady_clock::now();
            const int result = engine.SendProgramBlocks(1, 0, MaxImageSize - 1, image.data(), uint32_t(image.size()));
            // Covers the send alone, without connecting or closing.
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (result != 0) seconds = -1;
        }
    }
    peer.join();
    close(listener);
    return seconds;
}

}  // namespace

int main()
{
    std::vector<uint8_t> image(MaxImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 31 + 7);
    // The process ID keeps two benchmarks running at once from sharing a trace file.
    const std::string path = "/tmp/bench-wire-trace-" + std::to_string(getpid()) + ".txt";

    // Best of several each, alternating, so that both see the same machine.
    constexpr int Rounds = 15;
    // Larger than any real transfer time, so the first round always replaces both.
    double plain = 1e9, traced = 1e9;
    long traceBytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        const double p = SendOnce(image, nullptr);
        std::string error;
        const int fd = CreatePrivateFile(path, error);
        if (fd < 0) {
            std::printf("cannot write the trace: %s\n", error.c_str());
            return 1;
        }
        double t;
        {
            CWireTrace trace(fd, RealClock());
            const auto start = std::chrono::steady_clock::now();
            t = SendOnce(image, &trace);
            // Called inside the timed interval, so that text still buffered by the trace is
            // charged to it.
            trace.Flush();  // the last piece of the file counts too
            // Replaces the send time with the interval since before SendOnce, which also spans
            // socket set-up, connecting and the join. The plain time has none of these, so the
            // ratio leans against the trace. A negative t is kept, as it marks a failed transfer.
            if (t >= 0) t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (p < 0 || t < 0) {
            std::printf("transfer failed\n");
            return 1;
        }
        plain = std::min(plain, p);
        traced = std::min(traced, t);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::fseek(f, 0, SEEK_END);
            // Read after the trace object is gone; each round overwrites it, so the size printed
            // is that of the last round.
            traceBytes = std::ftell(f);
            std::fclose(f);
        }
    }
    std::remove(path.c_str());
    // Compares the two best times, which need not come from the same round: 0.055 s over 0.050 s
    // gives 1.10. The goal is only printed; the exit code is 1 just for a failed transfer or a
    // trace file that could not be created.
    const double ratio = traced / plain;
    std::printf("2 MiB over TCP loopback, 2048 frames, best of %d\n", Rounds);
    std::printf("  without trace  %8.3f s\n", plain);
    std::printf("  with trace     %8.3f s  (%.1f MB of trace)\n", traced, double(traceBytes) / 1e6);
    std::printf("  ratio          %8.2f x  goal <= 1.20 x: %s\n", ratio, ratio <= 1.2 ? "met" : "NOT met");
    return 0;
}
