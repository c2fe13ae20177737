// Drives kestrune-sim as a child process and talks to it with raw bytes:
// a pseudo-terminal end or TCP/UDP sockets on a loopback address of this
// test's own, so tests run side by side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// 0xAA, letter, target, fields, 8-bit sum.
Bytes Frame(char letter, uint8_t target, const Bytes& fields = {});
Bytes DataFrame(char letter, uint8_t target, uint8_t phase, uint32_t address, const Bytes& data);
Bytes Be32(uint32_t v);
uint32_t Be32At(const Bytes& b, size_t offset);
Bytes Cat(std::initializer_list<Bytes> parts);
std::string ReadText(const std::string& path);
// The lines of text that start with prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix);
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& data);

// A fresh loopback address per call, unique to this process.
std::string OwnLoopbackAddress();

// A temporary folder removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class SimProcess {
public:
    ~SimProcess();
    // Starts kestrune-sim with args and waits for "ready". 1 or 0.
    int Start(const std::vector<std::string>& args);
    // SIGTERM and wait; returns the exit status.
    int Stop();
    // Sends one signal to the running product. 1 or 0.
    int Signal(int number);
    const std::string& SerialPath() const { return serialPath_; }
    const std::string& Address() const { return address_; }
    int FramePort() const { return framePort_; }
    int TextPort() const { return textPort_; }
    int ModulePort() const { return modulePort_; }
    int TftpPort() const { return tftpPort_; }
    const std::vector<std::string>& StdoutLines() const { return lines_; }

private:
    int pid_ = -1;
    std::string serialPath_, address_;
    int framePort_ = 0, textPort_ = 0, modulePort_ = 0, tftpPort_ = 0;
    std::vector<std::string> lines_;
};

// One raw byte stream: the tool's end of the pseudo-terminal, or a TCP connection.
class RawLink {
public:
    ~RawLink();
    int OpenSerial(const std::string& path, uint32_t bps);
    int SetSpeed(uint32_t bps);
    int ConnectTcp(const std::string& address, int port);
    void Close();
    int Send(const Bytes& bytes);
    int Send(const std::string& text);
    // Every byte that arrives until quietMs pass without one.
    Bytes ReadQuiet(int quietMs);
    // One answer frame (bytes before 0xAA skipped); empty on time-out.
    // k: slot count of an 'I' answer.
    Bytes ReadFrame(int timeoutMs, int k = 3);
    // Bytes up to and including the first occurrence of text; empty on time-out.
    std::string ReadUntil(const std::string& text, int timeoutMs);

private:
    int ReadByte(uint8_t& b, int timeoutMs);
    int fd_ = -1;
};

// The tool's side of a TFTP write (RFC 1350), by hand.
class RawUdp {
public:
    ~RawUdp();
    int Open();
    int SendTo(const std::string& address, int port, const Bytes& datagram);
    // One datagram; empty on time-out. fromPort gets its source port.
    Bytes Receive(int timeoutMs, int& fromPort);

private:
    int fd_ = -1;
};

Bytes WriteRequest(const std::string& name, const std::string& mode = "octet");
Bytes TftpData(uint16_t block, const Bytes& data);
