/*
 * Builds the frames and datagrams that the tests send, runs the simulator as a child process and
 * exchanges raw bytes with it. SimProcess has to start first: it reads the simulator's stdout up
 * to the ready line and takes from it the serial path, the address and the ports that RawLink and
 * RawUdp then connect to. The links do not interpret what they receive beyond finding where an
 * answer ends, so the tests compare whole answers with frames built here. Failures come back as 0
 * or as an empty result, not as exceptions. Each object closes its descriptor, stops its process
 * or removes its folder when it is destroyed.
 */
#include "sim_harness.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The sum covers every byte before it, including 0xAA, and keeps the low eight bits. Frame('C', 1)
// adds 0xAA + 0x43 + 0x01 and ends in 0xEE.
Bytes Frame(char letter, uint8_t target, const Bytes& fields) {
    Bytes f{0xAA, static_cast<uint8_t>(letter), target};
    f.insert(f.end(), fields.begin(), fields.end());
    uint32_t sum = 0;
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum));
    return f;
}

Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// b must hold at least o + 4 bytes; the offset is not checked, so callers test the size first.
uint32_t Be32At(const Bytes& b, size_t o) {
    return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
}

// The phase is at offset 3, the length at 4 and 5, the address at 6 to 9 and the data from 10.
// With the sum that is 11 bytes around the data, so 1024 data bytes make a frame of 1035.
Bytes DataFrame(char letter, uint8_t target, uint8_t phase, uint32_t address, const Bytes& data) {
    Bytes fields{phase, uint8_t(data.size() >> 8), uint8_t(data.size())};
    Bytes a = Be32(address);
    fields.insert(fields.end(), a.begin(), a.end());
    fields.insert(fields.end(), data.begin(), data.end());
    return Frame(letter, target, fields);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

Bytes ReadBytes(const std::string& path) {
    std::string s = ReadText(path);
    return Bytes(s.begin(), s.end());
}

void WriteBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::string OwnLoopbackAddress() {
    static std::atomic<int> counter{0};
    int pid = static_cast<int>(getpid());
    int n = counter++;
    return "127." + std::to_string(50 + pid % 150) + "." + std::to_string((pid / 150) % 250) + "." +
           std::to_string(1 + n % 250);
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/kestrune-sim-test-XXXXXX";
    char* p = mkdtemp(tmpl);
    path_ = p ? p : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

SimProcess::~SimProcess() {
    if (pid_ > 0) Stop();
}

int SimProcess::Start(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return 0;
    pid_ = fork();
    if (pid_ == 0) {
        // The child's stdout becomes the pipe, while its stderr stays that of the test.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        std::string program = KESTRUNE_BUILD_DIR "/tools/sim/kestrune-sim";
        argv.push_back(program.data());
        // execv wants pointers to writable characters. The copy owns them and has to live until
        // the call, and the loop needs references so that the pointers lead into it.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit leaves without flushing buffers or running exit
        // handlers that were copied from the test process.
        _exit(127);
    }
    // While the parent held this end open, a child that died early would not give end of file, and
    // the loop would sit out its full time-out.
    close(out[1]);
    std::string pending;
    char buf[256];
    bool ready = false;
    while (!ready) {
        pollfd p{out[0], POLLIN, 0};
        // The ten seconds apply to each wait for output, not to the whole start.
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        // One read may bring several lines or only part of one. Complete lines are taken out, and
        // the rest stays in pending for the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            lines_.push_back(line);
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "serial") in >> serialPath_;
            if (word == "ethernet") {
                // The numbers on this line are separated by words, which k takes in and drops.
                std::string k;
                in >> address_ >> k >> framePort_ >> k >> textPort_ >> k >> modulePort_ >> k >> tftpPort_;
            }
            if (word == "ready") ready = true;
        }
    }
    close(out[0]);
    if (!ready) {
        // Also collects a child that has already ended, so that no zombie process is left behind.
        Stop();
        return 0;
    }
    return 1;
}

int SimProcess::Stop() {
    // The guard matters because kill with -1 would signal every process the user may signal. It
    // also lets Stop be called twice; the second call returns -1.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A process ended by a signal is reported as 128 plus the signal number, as shells do: 143 for
    // an unhandled SIGTERM.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int SimProcess::Signal(int number) { return pid_ > 0 && kill(pid_, number) == 0 ? 1 : 0; }

namespace {
speed_t SpeedOf(uint32_t bps) {
    switch (bps) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}
}  // namespace

RawLink::~RawLink() { Close(); }

void RawLink::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int RawLink::OpenSerial(const std::string& path, uint32_t bps) {
    Close();
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return 0;
    return SetSpeed(bps);
}

int RawLink::SetSpeed(uint32_t bps) {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return 0;
    // Without raw mode the terminal would echo, translate CR and hold input back until a line is
    // complete.
    cfmakeraw(&tio);
    cfsetispeed(&tio, SpeedOf(bps));
    cfsetospeed(&tio, SpeedOf(bps));
    return tcsetattr(fd_, TCSANOW, &tio) == 0 ? 1 : 0;
}

int RawLink::ConnectTcp(const std::string& address, int port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        Close();
        return 0;
    }
    int one = 1;
    // Small frames leave at once instead of being held back to be joined with later ones.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 1;
}

int RawLink::Send(const Bytes& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 1 : 0;
}

int RawLink::Send(const std::string& text) {
    return Send(Bytes(text.begin(), text.end()));
}

// Each call waits anew, so the time-outs of the readers built on it limit the gap between bytes,
// not the whole answer. A closed or failed link also counts as no byte.
int RawLink::ReadByte(uint8_t& b, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return 0;
    return read(fd_, &b, 1) == 1 ? 1 : 0;
}

Bytes RawLink::ReadQuiet(int quietMs) {
    Bytes out;
    uint8_t b;
    while (ReadByte(b, quietMs)) out.push_back(b);
    return out;
}

// The length becomes known on the way: from the letter at two bytes, or from the length field at
// six for 'D' and 'P'. An 'I' answer with k = 3 has 12 + 18 = 30 bytes. An unknown letter leaves
// expected at 0, so the bytes are read until silence and dropped. The sum is not checked here.
Bytes RawLink::ReadFrame(int timeoutMs, int k) {
    Bytes f;
    uint8_t b;
    size_t expected = 0;
    while (ReadByte(b, timeoutMs)) {
        if (f.empty() && b != 0xAA) continue;
        f.push_back(b);
        if (f.size() == 2) {
            switch (b) {
            case 'A': case 'N': case 'C': expected = 4; break;
            case 'E': expected = 5; break;
            case 'I': expected = 12 + 6 * static_cast<size_t>(k); break;
            default: expected = 0;
            }
        }
        if (f.size() == 6 && (f[1] == 'D' || f[1] == 'P')) expected = ((f[4] << 8) | f[5]) + 11u;
        if (expected && f.size() >= expected) return f;
    }
    return {};
}

// Bytes received before a time-out are dropped, so a partial answer looks the same as silence.
std::string RawLink::ReadUntil(const std::string& text, int timeoutMs) {
    std::string got;
    uint8_t b;
    while (ReadByte(b, timeoutMs)) {
        got.push_back(static_cast<char>(b));
        if (got.size() >= text.size() && got.compare(got.size() - text.size(), text.size(), text) == 0) return got;
    }
    return {};
}

RawUdp::~RawUdp() {
    if (fd_ >= 0) close(fd_);
}

int RawUdp::Open() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    // Binding to port 0 lets the system choose a free port, which stays the source of everything
    // this socket sends.
    return fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 1 : 0;
}

int RawUdp::SendTo(const std::string& address, int port, const Bytes& d) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    return sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(d.size());
}

Bytes RawUdp::Receive(int timeoutMs, int& fromPort) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return {};
    // Larger than the 516 bytes of a full TFTP data block, so no expected datagram is cut.
    uint8_t buf[600];
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return {};
    fromPort = ntohs(sa.sin_port);
    return Bytes(buf, buf + n);
}

// Opcode 2, then the name and the mode, each closed by a zero byte.
Bytes WriteRequest(const std::string& name, const std::string& mode) {
    Bytes p{0, 2};
    p.insert(p.end(), name.begin(), name.end());
    p.push_back(0);
    p.insert(p.end(), mode.begin(), mode.end());
    p.push_back(0);
    return p;
}

Bytes TftpData(uint16_t block, const Bytes& data) {
    Bytes p{0, 3, uint8_t(block >> 8), uint8_t(block)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}
