// The page server's front door. It accepts every connection itself, reads
// its request head under a cap of size and time (CRequestHead) and a limit
// of connections per client address, and only then hands the connection
// with its whole head on. A client that sends slowly, endlessly or nothing
// therefore holds no worker, and the HTTP library never waits on a client
// to send. When a reply is sent the gate closes the connection gently (it
// reads what the client still sends for a moment, so that the reply is not
// lost to a reset).
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "page_socket.h"
#include "request_head.h"

// A connection whose head has come in whole and within its time.
struct GatedConnection {
    PageSocket socket = NoSocket;
    SocketEnd peer;
    SocketEnd local;
    std::string head;    // as the library is to read it (CRequestHead::ForLibrary)
    std::string target;  // the request line's target
};

class CRequestGate {
public:
    // "A few seconds" for a head that a browser sends in one packet.
    static constexpr int HeadTimeoutMs = 5000;
    // Room for several pages of one browser (six connections each) and
    // their streams. A new connection beyond it takes the place of the one
    // of that address that has waited longest for its head, or is refused.
    static constexpr int MaxConnectionsPerAddress = 16;
    // All addresses together, the same way; beyond it, with no head to drop,
    // new connections wait in the listen queue.
    static constexpr int MaxConnections = 256;
    // How long a closing connection may still send before it is dropped.
    static constexpr int LingerMs = 2000;

    using Dispatch = std::function<void(const GatedConnection&)>;

    CRequestGate() = default;
    ~CRequestGate();
    CRequestGate(const CRequestGate&) = delete;
    CRequestGate& operator=(const CRequestGate&) = delete;

    // 1, or 0 and the system's reason.
    int Listen(const std::string& host, int port, std::string& reason);
    int Port() const { return port_; }
    PageSocket Listener() const { return listener_; }
    // Takes connections until Stop, handing each complete head to dispatch
    // (on this thread: it must not block). 1, or 0 when waiting failed.
    int Run(const Dispatch& dispatch);
    // From any thread.
    void Stop();
    // A connection handed out is done with (its reply sent); from any thread.
    // It is closed, at once or after the gate has read what the client still sent.
    void Finished(const GatedConnection& connection);

    // Replies the gate sends itself: status line, the page's headers, the text.
    static std::string RefusalReply(int status, const std::string& text);

private:
    enum class Phase { Head, Closing };
    struct Pending {
        PageSocket socket;
        SocketEnd peer;
        Phase phase;
        long long deadlineMs;
        size_t discarded;
        CRequestHead head;
    };

    void Accept(long long nowMs, const Dispatch& dispatch);
    // Of this address, or of all.
    int OpenConnections(const std::string* address);
    static bool WaitsForHead(const Pending& pending);
    bool HasWaitingHead() const;
    // Drops the connection (of this address, or of any) that has waited
    // longest for its head; false when none waits for one.
    bool DropLongestWaiting(const std::string* address);
    void Receive(Pending& pending, long long nowMs, const Dispatch& dispatch);
    void Refuse(Pending& pending, int status, const std::string& text, long long nowMs);
    void StartClosing(Pending& pending, long long nowMs);
    void Close(PageSocket socket, const std::string& address);
    void TakeFinished(long long nowMs);

    PageSocket listener_ = NoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<Pending> pending_;          // waiting for a head, or closing
    // The counts change on the gate's thread and where workers finish.
    std::mutex mutex_;
    std::map<std::string, int> perAddress_;  // open connections, handed out ones too
    int open_ = 0;
    std::vector<GatedConnection> finished_;  // back from the workers, to be read away
    bool running_ = false;
};
