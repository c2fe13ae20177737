#include "link/tcp_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/socket_system.h"
#include "link/trace_format.h"
#include "platform/clock.h"

namespace sys = socket_system;

// Close may still write a trace event here, so a hook that is set must outlive the link.
CTcpLink::~CTcpLink() { Close(); }

int CTcpLink::Open(const LinkAddress& address)
{
    if (address.kind != LinkTcp) {
        lastError_ = "a TCP link cannot open a serial port";
        return 0;
    }
    return Connect(address.host, address.port);
}

int CTcpLink::Connect(const std::string& address, uint16_t port)
{
    if (IsConnected()) Close();
    lastError_.clear();
    std::snprintf(address_, sizeof address_, "%s", address.c_str());
    port_ = port;

    sys::Address peer;
    peer.valid = true;
    peer.port = port;
    if (!sys::ParseIpv4(address_, peer.ip)) {
        lastError_ = "\"" + address + "\" is not a dotted-decimal IPv4 address";
        return 0;
    }

    int error = 0;
    const sys::Socket s = sys::Open(sys::Kind::Stream, true, error);
    if (s == sys::NoSocket) return Fail(error);
    error = sys::StartConnect(s, peer);
    // The connect's time-out in slices, the window answering between them.
    for (int waited = 0; error == EINPROGRESS;) {
        const int slice = std::min(int(WaitSliceMillis), TcpConnectTimeoutMs - waited);
        error = sys::FinishConnect(s, slice);
        waited += slice;
        if (error != ETIMEDOUT || waited >= TcpConnectTimeoutMs) break;
        WhileWaiting();
        error = EINPROGRESS;
    }
    // Blocking from here on, as the sends and receives expect.
    if (error == 0) error = sys::MakeBlocking(s);
    if (error) {
        sys::Close(s, false);
        Fail(error);
        if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port, "connect failed: " + lastError_);
        return 0;
    }
    // Stop and wait with small frames: every frame goes out at once.
    sys::SetNoDelay(s);
    socket_ = s;
    bufferPos_ = bufferEnd_ = 0;
    endTraced_ = false;
    if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port, std::string("connected to ") + address_);
    return 1;
}

std::string CTcpLink::Label() const
{
    if (address_[0] == 0) return {};
    return std::string(address_) + ":" + std::to_string(port_);
}

int CTcpLink::Fail(int error)
{
    const std::string label = Label();
    const char* peer = label.c_str();
    switch (error) {
    case ECONNREFUSED: lastError_ = std::string("connection refused by ") + peer; break;
    case ETIMEDOUT:
        // Whole seconds by integer division: a limit of 5000 ms would read "within 5 s".
        lastError_ =
            std::string("no answer from ") + peer + " within " + std::to_string(TcpConnectTimeoutMs / 1000) + " s";
        break;
    default: lastError_ = std::string(peer) + ": " + sys::ErrorText(error); break;
    }
    return 0;
}

int CTcpLink::Close()
{
    if (!IsConnected()) return 0;
    // Shuts down the sending side first, so that the peer sees an orderly end of the stream.
    sys::Close(socket_, true);
    socket_ = sys::NoSocket;
    bufferPos_ = bufferEnd_ = 0;
    if (trace_) trace_->LinkEvent(TraceChannel::Tcp, port_, "closed");
    return 0;
}

void CTcpLink::TraceEnd(long received)
{
    if (!trace_ || endTraced_) return;
    endTraced_ = true;
    trace_->LinkEvent(TraceChannel::Tcp, port_,
                      received == 0 ? TraceClosedByProduct : "receive failed");
}

int CTcpLink::WaitWritable()
{
    if (!IsConnected()) return 0;
    return sys::WaitWritable(socket_, 3000) ? 1 : 0;
}

int CTcpLink::IsReadable()
{
    // Bytes already fetched are gone from the socket, so a poll alone would call the link silent
    // while some still wait here.
    if (bufferPos_ != bufferEnd_) return 1;
    if (!IsConnected()) return 0;
    return sys::WaitReadable(socket_, 0) ? 1 : 0;
}

void CTcpLink::WaitReadable(uint32_t ms)
{
    if (bufferPos_ != bufferEnd_) return;
    sys::WaitReadable(socket_, int(ms));  // without a socket this is a plain wait
}

int CTcpLink::Send(const uint8_t* bytes, uint32_t count)
{
    if (WaitWritable() != 1) return 0;
    // Never blocks past the writability wait: a short send is a failure.
    const long n = sys::SendNow(socket_, bytes, count);
    if (trace_ && n > 0) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Sent, bytes, uint32_t(n));
    // The bytes that did go out are traced above even when the send was short and the result is 0.
    return (n >= 0 && uint32_t(n) == count) ? 1 : 0;
}

int CTcpLink::Receive(uint8_t* buffer, uint32_t count)
{
    if (count == 0 || !IsConnected()) {
        buffer[0] = 0;
        return 0;
    }
    if (bufferPos_ != bufferEnd_) {
        uint32_t n = bufferEnd_ - bufferPos_;
        if (n > count) n = count;
        std::memcpy(buffer, buffer_ + bufferPos_, n);
        bufferPos_ += n;
        buffer[n] = 0;
        return int(n);
    }
    bool wouldBlock = false;
    const long n = sys::Receive(socket_, buffer, count, false, wouldBlock);
    if (n <= 0) {
        if (!wouldBlock) TraceEnd(n);
        buffer[0] = 0;
        return 0;
    }
    if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer, uint32_t(n));
    buffer[n] = 0;
    return int(n);
}

int CTcpLink::ReadByte(uint8_t* byte)
{
    if (bufferPos_ == bufferEnd_) {
        if (!IsConnected()) return 0;
        bool wouldBlock = false;
        const long n = sys::Receive(socket_, buffer_, sizeof buffer_, false, wouldBlock);
        if (n <= 0) {  // the peer closed, or the receive failed
            if (!wouldBlock) TraceEnd(n);
            return 0;
        }
        if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer_, uint32_t(n));
        bufferPos_ = 0;
        bufferEnd_ = uint32_t(n);
    }
    *byte = buffer_[bufferPos_++];
    return 1;
}

int CTcpLink::ReadWaiting(uint8_t* bytes, uint32_t capacity)
{
    if (!IsConnected() || capacity == 0) return 0;
    if (bufferPos_ == bufferEnd_) {
        // One recv takes all that waits; what the caller does not want yet
        // stays here, in the link, for the next read.
        bool wouldBlock = false;
        const long n = sys::Receive(socket_, buffer_, sizeof buffer_, true, wouldBlock);
        if (wouldBlock) return 0;
        if (n <= 0) {  // the peer closed, or the receive failed
            TraceEnd(n);
            return -1;
        }
        if (trace_) trace_->LinkBytes(TraceChannel::Tcp, port_, TraceDirection::Received, buffer_, uint32_t(n));
        bufferPos_ = 0;
        bufferEnd_ = uint32_t(n);
    }
    uint32_t n = bufferEnd_ - bufferPos_;
    if (n > capacity) n = capacity;
    std::memcpy(bytes, buffer_ + bufferPos_, n);
    bufferPos_ += n;
    return int(n);
}
