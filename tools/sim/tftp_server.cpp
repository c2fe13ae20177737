/*
 * Receives one file at a time over TFTP and hands it to the done_ callback. A write request on the
 * server port is checked against armedKind_, then answered from a fresh socket that carries the
 * rest of the transfer. DATA blocks are stored strictly in order, repeats are acknowledged again
 * without being stored, and OnTick ends transfers that have gone quiet. The module faults from the
 * configuration are played out along this path, and datagrams pass through cable_.Hear before they
 * are acted on.
 */
#include "tftp_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_server.h"

namespace {

constexpr uint16_t OpRrq = 1, OpWrq = 2, OpData = 3, OpAck = 4, OpError = 5;
// TFTP numbers are big-endian: bytes 0x01 and 0x02 give 258.
uint16_t Be(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

constexpr size_t MaxFileBytes = 0x400000;  // 4 MiB: far above any module image

std::string Peer(const sockaddr_in& sa)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(sa.sin_port));
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Kind 1 takes only names that start with "BL_", other kinds only names that do not. "BL_a.bcd"
// fits kind 1 and "a.bcd" fits the rest; a bare ".bcd" fits none, and the comparison is
// case-sensitive.
bool NameFitsKind(const std::string& name, int kind)
{
    bool bcd = name.size() > 4 && name.compare(name.size() - 4, 4, ".bcd") == 0;
    bool boot = name.rfind("BL_", 0) == 0;
    return bcd && (kind == 1 ? boot : !boot);
}

}  // namespace

CTftpServer::~CTftpServer()
{
    EndTransfer();
    if (foreignFd_ >= 0) close(foreignFd_);
    if (serverFd_ >= 0) close(serverFd_);
}

int CTftpServer::Open(const std::string& address, int port, std::string& error)
{
    address_ = address;
    serverFd_ = ListenUdp(address, port, error);
    port_ = port;
    return serverFd_ >= 0 ? 1 : 0;
}

// In TFTP the port number identifies a transfer, so each one answers from a port of its own,
// picked by the kernel. Gives -1 when no socket can be had.
int CTftpServer::FreshSocket()
{
    std::string error;
    return ListenUdp(address_, 0, error);
}

std::vector<int> CTftpServer::Fds() const
{
    // Lists just the sockets open now; Run asks again on every pass.
    std::vector<int> fds{serverFd_};
    if (transfer_.fd >= 0) fds.push_back(transfer_.fd);
    if (foreignFd_ >= 0) fds.push_back(foreignFd_);
    return fds;
}

void CTftpServer::SendError(int fd, const sockaddr_in& to, uint16_t code, const std::string& text)
{
    std::vector<uint8_t> p{0, OpError, uint8_t(code >> 8), uint8_t(code)};
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    log_.Line("tftp", "ERROR " + std::to_string(code) + " \"" + text + "\" to " + Peer(to));
}

void CTftpServer::SendAck(int fd, const sockaddr_in& to, uint16_t block)
{
    uint8_t p[4] = {0, OpAck, uint8_t(block >> 8), uint8_t(block)};
    sendto(fd, p, sizeof p, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Also resets the other fields to their initial values. OnRequest relies on this, as it fills in
// only the socket, client, name and time.
void CTftpServer::EndTransfer()
{
    if (transfer_.fd >= 0) close(transfer_.fd);
    transfer_ = Transfer();
}

void CTftpServer::OnReadable(int fd, uint64_t nowMs)
{
    if (fd == serverFd_) {
        OnRequest(nowMs);
    } else if (fd == transfer_.fd) {
        OnTransferDatagram(nowMs);
    } else if (fd == foreignFd_) {
        // A client should reject an ACK from an unknown port with an ERROR. One datagram of
        // whatever content is enough to close this socket; the text length is bounded because the
        // sender may have left out the final zero.
        uint8_t buf[516];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 4 && buf[1] == OpError)
            log_.Line("tftp", "other port got ERROR " + std::to_string(Be(buf[2], buf[3])) + " \"" +
                                  std::string(reinterpret_cast<char*>(buf + 4),
                                              strnlen(reinterpret_cast<char*>(buf + 4), size_t(n) - 4)) +
                                  "\"");
        close(foreignFd_);
        foreignFd_ = -1;
    }
}

void CTftpServer::OnRequest(uint64_t nowMs)
{
    uint8_t buf[516];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(serverFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 4) return;
    if (!cable_.Hear("tftp", "request from " + Peer(from))) return;
    uint16_t op = Be(buf[0], buf[1]);
    // Opened before the request is examined because refusals leave from a fresh port as well.
    // Every path that does not start a transfer has to close it.
    int reply = FreshSocket();
    if (reply < 0) return;
    // Request: opcode, file name, 0, mode, 0 (options after it are ignored).
    std::string name, mode;
    const char* p = reinterpret_cast<const char*>(buf + 2);
    size_t rest = size_t(n) - 2;
    size_t nameLen = strnlen(p, rest);
    // Both strings must have their zero inside the datagram, otherwise they stay empty and the
    // request is refused. For "a.bcd", 0, "octet", 0 the rest is 12 bytes: nameLen is 5, modeLen
    // is 5, and 5 + 1 + 5 = 11 is below 12.
    if (nameLen < rest) {
        name.assign(p, nameLen);
        size_t modeLen = strnlen(p + nameLen + 1, rest - nameLen - 1);
        if (nameLen + 1 + modeLen < rest) mode.assign(p + nameLen + 1, modeLen);
    }
    log_.Line("tftp", "request " + std::to_string(op) + " \"" + name + "\" mode \"" + mode + "\" from " + Peer(from));
    auto refuse = [&](uint16_t code, const std::string& text) {
        SendError(reply, from, code, text);
        close(reply);
    };
    if (op == OpRrq) return refuse(4, "Illegal TFTP operation.");
    if (op != OpWrq || name.empty() || mode.empty()) return refuse(4, "Illegal TFTP operation.");
    // Same request again (our ACK 0 got lost): answer it from the same port.
    if (transfer_.fd >= 0 && transfer_.name == name && transfer_.client.sin_port == from.sin_port &&
        transfer_.expected == 1) {
        // This has to come before the armedKind_ test: the first request already used up the
        // announcement, so its repeat would count as a violation. Once DATA 1 is stored, expected
        // is no longer 1 and the same request is treated as a new one.
        close(reply);
        SendAck(transfer_.fd, from, 0);
        log_.Line("tftp", "repeated request: ACK 0 again");
        return;
    }
    if (Lower(mode) != "octet") return refuse(4, "Illegal TFTP operation.");
    if (name.find('/') != std::string::npos || name[0] == '.') return refuse(2, "Access violation.");
    // An announced kind permits one transfer. It is cleared when the transfer starts or the fault
    // refuses it, but a wrong file name leaves it standing for another try.
    if (armedKind_ == 0) {
        log_.Violation("tftp", "write request \"" + name + "\" without an update command");
        return refuse(2, "Access violation.");
    }
    if (!NameFitsKind(name, armedKind_)) {
        log_.Violation("tftp", "\"" + name + "\" is not a file for the announced kind " + std::to_string(armedKind_));
        return refuse(2, "Access violation.");
    }
    if (config_.faults.moduleFaults & ModuleTftpError) {
        log_.Line("tftp", "fault tftp-error: request refused");
        armedKind_ = 0;
        return refuse(3, "Disk full or allocation exceeded.");
    }
    // Reached only by an accepted request, so a refused one does not disturb a transfer still in
    // progress.
    EndTransfer();
    armedKind_ = 0;
    // The transfer owns the socket from here on, and EndTransfer closes it.
    transfer_.fd = reply;
    transfer_.client = from;
    transfer_.name = name;
    transfer_.lastMs = nowMs;
    SendAck(reply, from, 0);
    log_.Line("tftp", "transfer of \"" + name + "\" on port " + std::to_string(BoundPort(reply)) + ": ACK 0");
}

void CTftpServer::OnTransferDatagram(uint64_t nowMs)
{
    // Larger than the 516 bytes of a full DATA packet, so that an oversized datagram is recognised
    // instead of being cut down to a valid length.
    uint8_t buf[600];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(transfer_.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) return;
    if (!cable_.Hear("tftp", "datagram of " + std::to_string(n) + " bytes from " + Peer(from))) return;
    Transfer& t = transfer_;
    if (from.sin_addr.s_addr != t.client.sin_addr.s_addr) {
        log_.Line("tftp", "datagram from " + Peer(from) + " ignored: not the client");
        return;
    }
    if (from.sin_port != t.client.sin_port) {
        // A stranger's port gets the error, but the transfer goes on and its silence timer is not
        // refreshed.
        SendError(t.fd, from, 5, "Unknown transfer ID.");
        return;
    }
    t.lastMs = nowMs;
    if (n < 4) return;
    uint16_t op = Be(buf[0], buf[1]);
    uint16_t block = Be(buf[2], buf[3]);
    if (op == OpError) {
        // In an ERROR packet the second number is the error code, not a block.
        log_.Line("tftp", "client sent ERROR " + std::to_string(block) + ": transfer ended");
        EndTransfer();
        return;
    }
    if (op != OpData || n > 516) {
        log_.Violation("tftp",
                       "opcode " + std::to_string(op) + " length " + std::to_string(n) + " in a write transfer");
        // Sent before EndTransfer, because t refers to transfer_ and loses its socket there.
        SendError(t.fd, from, 4, "Illegal TFTP operation.");
        EndTransfer();
        return;
    }
    size_t count = size_t(n) - 4;
    // With block 3 due, DATA 2 is acknowledged again, DATA 3 is stored and DATA 4 is a violation.
    // After the last block, any DATA is simply acknowledged.
    if (t.done || block == uint16_t(t.expected - 1)) {
        SendAck(t.fd, from, block);  // a DATA sent again: our ACK got lost
        log_.Line("tftp", "DATA " + std::to_string(block) + " again: ACK again");
        return;
    }
    if (block != t.expected) {
        log_.Violation("tftp",
                       "DATA " + std::to_string(block) + " while " + std::to_string(t.expected) + " is due: ignored");
        return;
    }
    int faults = config_.faults.moduleFaults;
    // The block is not stored and expected stays put, so the transfer moves on only when the
    // client sends it again. The flag lies outside transfer_ and so survives EndTransfer.
    if ((faults & ModuleStaleAck) && !staleDone_) {
        staleDone_ = true;
        SendAck(t.fd, from, uint16_t(block - 1));
        log_.Line("tftp",
                  "fault stale-ack: DATA " + std::to_string(block) + " answered ACK " + std::to_string(block - 1));
        return;
    }
    if ((faults & ModuleForeignPort) && !foreignDone_) {
        foreignDone_ = true;
        // Here too the block is dropped, and the transfer's own port stays silent until the client
        // repeats it.
        if (foreignFd_ < 0) foreignFd_ = FreshSocket();
        SendAck(foreignFd_, from, block);
        log_.Line("tftp", "fault foreign-port: ACK " + std::to_string(block) + " sent from port " +
                              std::to_string(BoundPort(foreignFd_)));
        return;
    }
    // Tested before storing, so a file of exactly MaxFileBytes still passes.
    if (t.data.size() + count > MaxFileBytes) {
        SendError(t.fd, from, 3, "Disk full or allocation exceeded.");
        EndTransfer();
        return;
    }
    t.data.insert(t.data.end(), buf + 4, buf + n);
    ++t.expected;
    // A block shorter than 512 bytes ends the file. A file of 1024 bytes therefore needs a third,
    // empty DATA block.
    if (count < 512) {
        t.done = true;
        log_.Line("tftp", "received \"" + t.name + "\" " + std::to_string(t.data.size()) + " bytes");
        // The contents are moved out before the final ACK is sent. They are not touched again,
        // since done turns later blocks away above.
        if (done_) done_(t.name, std::move(t.data), nowMs);
    }
    // Unlike the two faults above, the block is already stored; its repeat is caught as a
    // duplicate and acknowledged then.
    if ((faults & ModuleLostAck) && !lostDone_) {
        lostDone_ = true;
        log_.Line("tftp", "fault lost-ack: ACK " + std::to_string(block) + " not sent");
        return;
    }
    SendAck(t.fd, from, block);
}

void CTftpServer::OnTick(uint64_t nowMs)
{
    if (transfer_.fd < 0) return;
    // A finished transfer stays a while to answer a repeated last DATA.
    uint64_t limit = transfer_.done ? 5000 : 20000;
    // Time counts from the last datagram of the client: 5 seconds once the file is complete, 20
    // seconds while blocks are still due.
    if (nowMs - transfer_.lastMs < limit) return;
    if (!transfer_.done) log_.Line("tftp", "transfer of \"" + transfer_.name + "\" abandoned: client silent");
    EndTransfer();
}
