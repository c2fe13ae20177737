#include "request_gate.h"

#include <algorithm>
#include <chrono>

#include "page_headers.h"

namespace {

// The gate's own wait, so that Stop and finished connections are seen soon.
constexpr int TickMs = 100;
// What a closing connection may still send before it is dropped at once.
constexpr size_t MaxDiscarded = 65536;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace

CRequestGate::~CRequestGate()
{
    for (const Pending& pending : pending_) CloseSocket(pending.socket);
    if (listener_ != NoSocket) CloseSocket(listener_);
}

int CRequestGate::Listen(const std::string& host, int port, std::string& reason)
{
    listener_ = ListenOn(host, port, reason);
    if (listener_ == NoSocket) return 0;
    port_ = LocalEndOf(listener_).port;
    return 1;
}

std::string CRequestGate::RefusalReply(int status, const std::string& text)
{
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
    for (size_t i = 0; i < PageHeaderCount; ++i) reply += std::string(PageHeaders[i].name) + ": " + PageHeaders[i].value + "\r\n";
    const std::string body = text + "\n";
    reply += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;
    return reply;
}

int CRequestGate::Run(const Dispatch& dispatch)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
    }
    int result = 1;
    std::vector<SocketWait> waits;
    while (!stopping_) {
        // At the cap, with no slow head to make room, new connections wait in the listen queue.
        const bool accepting = OpenConnections(nullptr) < MaxConnections || HasWaitingHead();
        waits.clear();
        if (accepting) waits.push_back({listener_, false, false});
        for (const Pending& pending : pending_) waits.push_back({pending.socket, false, false});
        if (!WaitForSockets(waits, TickMs)) {
            result = 0;
            break;
        }
        const long long now = NowMs();
        const size_t first = accepting ? 1 : 0;
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (waits[first + i].ready) Receive(pending_[i], now, dispatch);
            Pending& pending = pending_[i];
            if (pending.socket == NoSocket || now < pending.deadlineMs) continue;
            if (pending.phase == Phase::Closing || pending.head.Empty()) {
                // A connection that never said anything (a browser's spare one) is just closed.
                Close(pending.socket, pending.peer.address);
                pending.socket = NoSocket;
            } else {
                Refuse(pending, 408,
                       "The request head did not arrive within " + std::to_string(HeadTimeoutMs / 1000) + " s.", now);
            }
        }
        if (accepting && waits[0].ready) Accept(now, dispatch);
        TakeFinished(now);
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [](const Pending& p) { return p.socket == NoSocket; }),
                       pending_.end());
    }
    std::vector<GatedConnection> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        finished.swap(finished_);
    }
    for (const GatedConnection& connection : finished) Close(connection.socket, connection.peer.address);
    for (const Pending& pending : pending_) Close(pending.socket, pending.peer.address);
    pending_.clear();
    return result;
}

bool CRequestGate::WaitsForHead(const Pending& pending)
{
    return pending.socket != NoSocket && pending.phase == Phase::Head;
}

bool CRequestGate::HasWaitingHead() const { return std::any_of(pending_.begin(), pending_.end(), WaitsForHead); }

void CRequestGate::Stop() { stopping_ = true; }

void CRequestGate::Finished(const GatedConnection& connection)
{
    ShutdownSending(connection.socket);
    // Closed at once unless the client has sent more than its head: then the
    // gate reads that away first, or the close would reset the reply.
    char byte;
    const long more = ReceiveSome(connection.socket, &byte, 1);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_ && more > 0) {
            finished_.push_back(connection);
            return;
        }
    }
    Close(connection.socket, connection.peer.address);
}

int CRequestGate::OpenConnections(const std::string* address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!address) return open_;
    const auto counted = perAddress_.find(*address);
    return counted == perAddress_.end() ? 0 : counted->second;
}

void CRequestGate::Accept(long long nowMs, const Dispatch& dispatch)
{
    for (;;) {
        if (OpenConnections(nullptr) >= MaxConnections && !DropLongestWaiting(nullptr)) return;
        const PageSocket socket = AcceptWaiting(listener_);
        if (socket == NoSocket) return;
        Pending pending{socket, PeerEndOf(socket), Phase::Head, nowMs + HeadTimeoutMs, 0, {}};
        const std::string& address = pending.peer.address;
        if (OpenConnections(&address) >= MaxConnectionsPerAddress && !DropLongestWaiting(&address)) {
            // Every place of this address is being answered: say so and close at once.
            const std::string reply = RefusalReply(
                503, "Too many connections from " + address + " (at most " +
                         std::to_string(MaxConnectionsPerAddress) + "): close some of its pages and try again.");
            SendSome(socket, reply.data(), reply.size());
            CloseSocket(socket);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++open_;
            ++perAddress_[address];
        }
        pending_.push_back(std::move(pending));
        // A head that came with the connection is taken at once, so that it
        // is never mistaken for a slow one by the next connection.
        Receive(pending_.back(), nowMs, dispatch);
    }
}

bool CRequestGate::DropLongestWaiting(const std::string* address)
{
    // A browser's head comes in one packet, taken as it comes: the one that
    // has waited longest for the rest of its head is a slow client.
    Pending* longest = nullptr;
    for (Pending& pending : pending_) {
        if (!WaitsForHead(pending) || (address && pending.peer.address != *address)) continue;
        if (!longest || pending.deadlineMs < longest->deadlineMs) longest = &pending;
    }
    if (!longest) return false;
    const std::string reply = RefusalReply(408, "The request head was too slow: its place went to another request.");
    SendSome(longest->socket, reply.data(), reply.size());
    Close(longest->socket, longest->peer.address);
    longest->socket = NoSocket;
    return true;
}

void CRequestGate::Receive(Pending& pending, long long nowMs, const Dispatch& dispatch)
{
    char buffer[4096];
    const long n = ReceiveSome(pending.socket, buffer, sizeof buffer);
    if (n == SocketWouldWait) return;
    if (n <= 0) {
        // The client has gone, or closed its side once done.
        Close(pending.socket, pending.peer.address);
        pending.socket = NoSocket;
        return;
    }
    if (pending.phase == Phase::Closing) {
        pending.discarded += size_t(n);
        if (pending.discarded > MaxDiscarded) {
            Close(pending.socket, pending.peer.address);
            pending.socket = NoSocket;
        }
        return;
    }
    switch (pending.head.Take(buffer, size_t(n))) {
    case CRequestHead::State::Incomplete: return;
    case CRequestHead::State::TooLarge:
        Refuse(pending, 431,
               "The request head is longer than " + std::to_string(CRequestHead::MaxBytes) +
                   " bytes: this page needs no more (are there large cookies for this address?).",
               nowMs);
        return;
    case CRequestHead::State::Complete: break;
    }
    GatedConnection connection;
    connection.socket = pending.socket;
    connection.peer = pending.peer;
    connection.local = LocalEndOf(pending.socket);
    connection.head = pending.head.ForLibrary();
    connection.target = pending.head.Target();
    pending.socket = NoSocket;  // the worker's now, until Finished
    dispatch(connection);
}

void CRequestGate::Refuse(Pending& pending, int status, const std::string& text, long long nowMs)
{
    // Small enough for any socket's buffer: sent at once or not at all.
    const std::string reply = RefusalReply(status, text);
    SendSome(pending.socket, reply.data(), reply.size());
    ShutdownSending(pending.socket);
    StartClosing(pending, nowMs);
}

void CRequestGate::StartClosing(Pending& pending, long long nowMs)
{
    pending.phase = Phase::Closing;
    pending.deadlineMs = nowMs + LingerMs;
    pending.discarded = 0;
}

void CRequestGate::Close(PageSocket socket, const std::string& address)
{
    CloseSocket(socket);
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
    const auto counted = perAddress_.find(address);
    if (counted != perAddress_.end() && --counted->second <= 0) perAddress_.erase(counted);
}

void CRequestGate::TakeFinished(long long nowMs)
{
    std::vector<GatedConnection> finished;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished.swap(finished_);
    }
    for (const GatedConnection& connection : finished) {
        Pending pending{connection.socket, connection.peer, Phase::Closing, 0, 0, {}};
        StartClosing(pending, nowMs);
        pending_.push_back(std::move(pending));
    }
}
