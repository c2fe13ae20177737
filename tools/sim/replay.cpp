#include "replay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_server.h"

namespace {

const char* const Kinds[3] = {"text", "frame", "module"};
// A departure is shown once the tool's unit is whole, or after this long.
constexpr uint64_t WholeUnitWaitNs = 200 * 1000000ull;
// After a departure the tool has this long to read the answer and let go.
constexpr uint64_t LingerNs = 2000 * 1000000ull;
constexpr int PollMs = 2;

uint64_t NowNs() { return CPtyChannel::NowNs(); }

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

std::string Seconds(uint64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", double(ns) / 1e9);
    return text;
}

// A unit of the tool's as the trace shows it: "frame:5000 → 01 'C'  [4]".
std::string Shown(const std::string& channel, const std::vector<uint8_t>& bytes, bool datagram)
{
    const uint32_t n = uint32_t(bytes.size());
    const std::string decoded = datagram ? DecodeTftp(bytes.data(), n) : DecodeFrame(bytes.data(), n, TraceDirection::Sent);
    return channel + " " + TraceMarkSent + " " + decoded + "  [" + std::to_string(n) + "]";
}

}  // namespace

CReplay::CReplay(const SimConfig& config) : config_(config) {}

CReplay::~CReplay()
{
    for (int fd : listen_)
        if (fd >= 0) close(fd);
    for (auto& c : connections_)
        if (c->fd >= 0) close(c->fd);
    for (Datagrams& d : datagrams_) close(d.fd);
}

int CReplay::KindIndex(const std::string& kind)
{
    for (int i = 0; i < 3; ++i)
        if (kind == Kinds[i]) return i;
    return -1;
}

int CReplay::ListenPort(const std::string& kind) const
{
    return kind == "text" ? textPort_ : kind == "module" ? modulePort_ : framePort_;
}

// The whole trace once, line by line: refused here if any line is wrong,
// and what it needs (serial or Ethernet, its ports) is known before the tool comes.
int CReplay::Survey(std::string& error)
{
    if (!reader_.Open(config_.replayPath, error)) return 0;
    bool seen[3] = {false, false, false};
    bool tftpSeen = false;
    size_t records = 0;
    int got;
    while ((got = reader_.Next(record_, error)) == 1) {
        ++records;
        if (record_.kind == "serial") needsSerial_ = true;
        const int k = KindIndex(record_.kind);
        if (k >= 0) {
            needsTcp_ = true;
            needsPort_[k] = true;
            if (!seen[k]) (k == 0 ? textPort_ : k == 1 ? framePort_ : modulePort_) = record_.port;
            seen[k] = true;
        }
        // The first TFTP datagram the tool sends goes to the server's own port.
        if (record_.kind == "tftp") {
            needsTcp_ = true;
            needsTftp_ = true;
            if (!tftpSeen && record_.mark == TraceRecord::Sent) tftpPort_ = record_.port;
            if (record_.mark == TraceRecord::Sent) tftpSeen = true;
        }
    }
    if (got < 0) return 0;
    if (records == 0) {
        error = config_.replayPath + ": no line of a run in the trace";
        return 0;
    }
    if (needsSerial_ && !config_.serial) {
        error = config_.replayPath + ": a trace of a serial run: replay it on the pseudo-terminal (--link PATH or --serial)";
        return 0;
    }
    if (needsTcp_ && config_.address.empty()) {
        error = config_.replayPath + ": a trace of an Ethernet run: replay it on --address A.B.C.D";
        return 0;
    }
    return reader_.Rewind(error);
}

int CReplay::OpenChannels(std::string& error)
{
    if (config_.serial) {
        pty_ = std::make_unique<CPtyChannel>();
        if (!pty_->Open(error)) return 0;
        if (!config_.linkPath.empty() && !pty_->CreateLink(config_.linkPath, error)) return 0;
        std::printf("serial %s\n", pty_->SlavePath().c_str());
    }
    if (!config_.address.empty()) {
        // Only the ports the run used: a replay of frames alone needs no privileged port.
        std::string served;
        for (int k = 0; k < 3; ++k) {
            if (!needsPort_[k]) continue;
            listen_[k] = ListenTcp(config_.address, ListenPort(Kinds[k]), error);
            if (listen_[k] < 0) return 0;
            served += std::string(" ") + Kinds[k] + " " + std::to_string(ListenPort(Kinds[k]));
        }
        if (needsTftp_) {
            Datagrams server;
            server.fd = ListenUdp(config_.address, tftpPort_, error);
            if (server.fd < 0) return 0;
            server.tracePort = uint16_t(tftpPort_);
            datagrams_.push_back(std::move(server));
            served += " tftp " + std::to_string(tftpPort_);
        }
        std::printf("ethernet %s%s\n", config_.address.c_str(), served.c_str());
    }
    return 1;
}

int CReplay::Start(std::string& error)
{
    if (!log_.Open(config_.transcriptPath)) {
        error = config_.transcriptPath + ": cannot be written";
        return 0;
    }
    if (!Survey(error) || !OpenChannels(error)) return 0;
    log_.Line("replay", config_.replayPath + ", trace format " + std::to_string(reader_.Version()));
    std::printf("ready\n");
    std::fflush(stdout);
    cursorSinceNs_ = lastToolNs_ = NowNs();
    if (reader_.Next(record_, error) != 1) return 0;
    previousMicros_ = record_.micros;
    return 1;
}

bool CReplay::NextRecord()
{
    previousMicros_ = record_.micros;
    cursorSinceNs_ = NowNs();
    matchedOfRecord_ = 0;
    divergingSinceNs_ = 0;
    std::string error;
    const int got = reader_.Next(record_, error);
    // The survey read every line; a file changed since is the only way here.
    if (got < 0) std::fprintf(stderr, "kestrune-sim: replay: %s\n", error.c_str());
    atEnd_ = got != 1;
    return !atEnd_;
}

uint64_t CReplay::DelayNs() const
{
    const uint64_t gapNs = record_.micros > previousMicros_ ? (record_.micros - previousMicros_) * 1000u : 0;
    switch (config_.pace) {
    case SimConfig::Pace::Fast: return 0;
    case SimConfig::Pace::Recorded: return gapNs;
    case SimConfig::Pace::Capped: break;
    }
    const uint64_t capNs = uint64_t(config_.paceCapMs) * 1000000u;
    return gapNs < capNs ? gapNs : capNs;
}

CReplay::Connection* CReplay::Current(const std::string& kind)
{
    const int k = KindIndex(kind);
    return k < 0 ? nullptr : current_[k];
}

void CReplay::Drop(Connection* c)
{
    for (Connection*& current : current_)
        if (current == c) current = nullptr;
    for (size_t i = 0; i < connections_.size(); ++i)
        if (connections_[i].get() == c) {
            if (c->fd >= 0) close(c->fd);
            connections_.erase(connections_.begin() + long(i));
            return;
        }
}

CReplay::Connection* CReplay::BindNext(const std::string& kind)
{
    for (size_t i = 0; i < connections_.size();) {
        Connection* c = connections_[i].get();
        if (c->bound || c->kind != kind) {
            ++i;
            continue;
        }
        if (c->ended && c->quiet && c->in.empty()) {
            Drop(c);  // a look at the port, nothing more
            continue;
        }
        c->bound = true;
        current_[KindIndex(kind)] = c;
        return c;
    }
    return nullptr;
}

CReplay::Datagrams* CReplay::DatagramsOf(uint16_t tracePort, bool create)
{
    for (Datagrams& d : datagrams_)
        if (d.tracePort == tracePort) return &d;
    if (!create) return nullptr;
    // A transfer of the product's own: a port of its own, as a TFTP server answers.
    std::string error;
    Datagrams d;
    d.fd = ListenUdp(config_.address, 0, error);
    if (d.fd < 0) {
        log_.Line("replay", "tftp port: " + error);
        return nullptr;
    }
    d.tracePort = tracePort;
    datagrams_.push_back(std::move(d));
    return &datagrams_.back();
}

bool CReplay::IsProductRecord() const
{
    if (record_.mark == TraceRecord::Received) return true;
    return record_.mark == TraceRecord::Event && KindIndex(record_.kind) >= 0 &&
           (record_.text == TraceClosedByProduct || StartsWith(record_.text, "receive failed"));
}

bool CReplay::ToolIsAhead() const
{
    if (!ptyIn_.empty()) return true;
    for (const auto& c : connections_)
        if (!c->in.empty()) return true;
    for (const Datagrams& d : datagrams_)
        if (!d.in.empty()) return true;
    return false;
}

CReplay::Step CReplay::Advance()
{
    return IsProductRecord() ? ProductStep() : ToolStep();
}

CReplay::Step CReplay::ProductStep()
{
    // The tool went on before the product's time: what the product said
    // comes at once, and the tool's step is then compared in its turn.
    if (NowNs() < cursorSinceNs_ + DelayNs() && !ToolIsAhead()) return Step::Wait;
    if (record_.mark == TraceRecord::Event) {
        if (Connection* c = Current(record_.kind)) {
            // Closed as the product closed it: what the tool still sends is
            // refused by the system, as it was in the recorded run.
            close(c->fd);
            c->fd = -1;
            c->ended = c->productClosed = true;
            c->quiet = false;
            c->in.clear();
        }
        log_.Line("replay", reader_.Where() + ": " + record_.channel + " " + record_.text);
    } else if (record_.kind == "serial") {
        pty_->Write(record_.bytes.data(), record_.bytes.size());
    } else if (record_.kind == "tftp") {
        Datagrams* d = DatagramsOf(record_.port, true);
        if (d && !toolAddress_.empty())
            sendto(d->fd, record_.bytes.data(), record_.bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(toolAddress_.data()), socklen_t(toolAddress_.size()));
    } else if (Connection* c = Current(record_.kind); c && c->fd >= 0) {
        SendAll(c->fd, record_.bytes.data(), record_.bytes.size());
        c->quiet = false;
    } else {
        log_.Line("replay", reader_.Where() + ": no connection of the tool's to answer on");
    }
    NextRecord();
    return Step::Done;
}

CReplay::Step CReplay::ToolStep()
{
    if (record_.mark == TraceRecord::Event) return ToolEvent();
    return record_.kind == "tftp" ? ToolDatagram() : ToolBytes();
}

CReplay::Step CReplay::ToolBytes()
{
    std::vector<uint8_t>* in = &ptyIn_;
    bool ended = false;
    if (record_.kind != "serial") {
        Connection* c = Current(record_.kind);
        if (!c) c = BindNext(record_.kind);  // the one taken for the trace's was a probe
        if (!c) return WaitForTool();
        if (c->productClosed) {
            // The tool wrote into a connection the product had closed: the
            // system took it, as in the recorded run, and nobody read it.
            NextRecord();
            return Step::Done;
        }
        if (c->ended && c->quiet && c->in.empty()) {
            // It only looked: the tool's next connection of this kind is the trace's.
            Drop(c);
            return BindNext(record_.kind) ? Step::Done : WaitForTool();
        }
        if (c->quiet && matchedOfRecord_ == 0) {
            // Taken for the trace's while another of the tool's, opened after
            // it, already speaks: it was a look at the port that stays open.
            for (auto& other : connections_)
                if (!other->bound && other->kind == c->kind && !other->in.empty()) {
                    Drop(c);
                    return BindNext(record_.kind) ? Step::Done : WaitForTool();
                }
        }
        in = &c->in;
        ended = c->ended;
    }
    if (record_.kind == "serial" && matchedOfRecord_ == 0 && !in->empty() && recordedBps_ != 0) {
        // A product at the recorded speed hears bytes sent at another one as noise.
        const uint32_t toolBps = pty_->ToolBitsPerSecond();
        if (toolBps != recordedBps_)
            return Diverge(Shown(record_.channel, *in, false) + " at " + std::to_string(toolBps) +
                               " bps, where the recorded run's line was at " + std::to_string(recordedBps_) + " bps",
                           {}, record_.kind);
    }
    const std::vector<uint8_t>& want = record_.bytes;
    size_t k = 0;
    while (k < in->size() && matchedOfRecord_ + k < want.size() && (*in)[k] == want[matchedOfRecord_ + k]) ++k;
    if (k < in->size() && matchedOfRecord_ + k < want.size()) {
        // Another unit: shown whole once it is, or after a moment.
        if (divergingSinceNs_ == 0) divergingSinceNs_ = NowNs();
        if (matchedOfRecord_ + in->size() < want.size() && NowNs() < divergingSinceNs_ + WholeUnitWaitNs && !ended)
            return Step::Wait;
        std::vector<uint8_t> came(want.begin(), want.begin() + long(matchedOfRecord_));
        const size_t take = in->size() < want.size() - matchedOfRecord_ ? in->size() : want.size() - matchedOfRecord_;
        came.insert(came.end(), in->begin(), in->begin() + long(take < k + 1 ? k + 1 : take));
        char where[64];
        std::snprintf(where, sizeof where, " (differs from byte %zu on)", matchedOfRecord_ + k + 1);
        return Diverge(Shown(record_.channel, came, false) + where, came, record_.kind);
    }
    if (k > 0) {
        in->erase(in->begin(), in->begin() + long(k));
        matchedOfRecord_ += k;
        lastToolNs_ = NowNs();
    }
    if (matchedOfRecord_ == want.size()) {
        NextRecord();
        return Step::Done;
    }
    if (ended) return Diverge("the tool closed the connection", {}, record_.kind);
    return WaitForTool();
}

CReplay::Step CReplay::ToolDatagram()
{
    Datagrams* d = DatagramsOf(record_.port, false);
    if (!d || d->in.empty()) return WaitForTool();
    std::vector<uint8_t> came = std::move(d->in.front());
    d->in.pop_front();
    lastToolNs_ = NowNs();
    if (came != record_.bytes) return Diverge(Shown(record_.channel, came, true), came, "tftp");
    NextRecord();
    return Step::Done;
}

// The line speed of a serial open event ("open COM1 (...) 115200 bps 8N1"), 0 when it names none.
uint32_t CReplay::BpsOfOpen(const std::string& text)
{
    const size_t bps = text.rfind(" bps");
    if (bps == std::string::npos || bps == 0) return 0;
    const size_t from = text.rfind(' ', bps - 1);
    const std::string number = text.substr(from == std::string::npos ? 0 : from + 1, bps - (from + 1));
    if (number.empty() || number.size() > 7 || number.find_first_not_of("0123456789") != std::string::npos) return 0;
    return uint32_t(std::stoul(number));
}

CReplay::Step CReplay::ToolEvent()
{
    const std::string& text = record_.text;
    const int k = KindIndex(record_.kind);
    if (record_.kind == TraceToolChannel && text == TraceStopRequested) {
        // Where the operator stopped the recorded run: the tool is to be stopped here too.
        std::printf("stop requested at %s\n", reader_.Where().c_str());
        std::fflush(stdout);
        log_.Line("replay", reader_.Where() + ": the operator stopped the recorded run here");
    } else if (k >= 0 && StartsWith(text, "connected")) {
        if (listen_[k] < 0) {
            std::string error;
            listen_[k] = ListenTcp(config_.address, ListenPort(record_.kind), error);
        }
        if (!BindNext(record_.kind)) return WaitForTool();
    } else if (k >= 0 && StartsWith(text, "connect failed")) {
        // The product did not take it: neither does the replay, until its next connection.
        if (listen_[k] >= 0) close(listen_[k]);
        listen_[k] = -1;
    } else if (k >= 0 && text == "closed") {
        Connection* c = current_[k];
        if (c && !c->in.empty()) {
            std::vector<uint8_t> came = c->in;
            return Diverge(Shown(record_.channel, came, false), came, record_.kind);
        }
        if (c && !c->ended) return WaitForTool();
        if (c) Drop(c);
    }
    // The speed the tool opened the line at is checked against its next bytes.
    if (record_.kind == "serial" && StartsWith(text, "open ")) recordedBps_ = BpsOfOpen(text);
    // Serial opens and closes, speeds and the TFTP socket's own events show
    // the tool's side only: nothing to wait for.
    NextRecord();
    return Step::Done;
}

bool CReplay::SomethingElse(std::string& came, std::vector<uint8_t>& bytes, std::string& kind) const
{
    const bool waitsForBytes = record_.mark == TraceRecord::Sent;
    if (!ptyIn_.empty() && !(waitsForBytes && record_.kind == "serial")) {
        bytes = ptyIn_;
        kind = "serial";
        came = Shown("serial", bytes, false);
        return true;
    }
    const int expected = waitsForBytes ? KindIndex(record_.kind) : -1;
    for (const auto& c : connections_) {
        if (c->in.empty() || (expected >= 0 && c.get() == current_[expected])) continue;
        bytes = c->in;
        kind = c->kind;
        came = Shown(c->kind + ":" + std::to_string(ListenPort(c->kind)), bytes, false);
        return true;
    }
    for (const Datagrams& d : datagrams_) {
        if (d.in.empty() || (waitsForBytes && record_.kind == "tftp" && d.tracePort == record_.port)) continue;
        bytes = d.in.front();
        kind = "tftp";
        came = Shown("tftp:" + std::to_string(d.tracePort), bytes, true);
        return true;
    }
    return false;
}

CReplay::Step CReplay::WaitForTool()
{
    std::string came, kind;
    std::vector<uint8_t> bytes;
    if (SomethingElse(came, bytes, kind)) return Diverge(came, bytes, kind);
    const uint64_t recordedNs = record_.micros > previousMicros_ ? (record_.micros - previousMicros_) * 1000u : 0;
    const uint64_t boundNs = recordedNs + uint64_t(config_.patienceSeconds) * 1000000000u;
    if (NowNs() < cursorSinceNs_ + boundNs) return Step::Wait;
    return Diverge("nothing within " + Seconds(boundNs) + " (" + Seconds(recordedNs) + " in the recorded run)", {}, "");
}

std::string CReplay::ExpectedText() const
{
    if (record_.mark == TraceRecord::Event) return record_.channel + " " + TraceMarkEvent + " " + record_.text;
    return record_.channel + " " + TraceMarkSent + " " + record_.text + "  [" + std::to_string(record_.bytes.size()) + "]";
}

CReplay::Step CReplay::Diverge(const std::string& came, const std::vector<uint8_t>& bytes, const std::string& kind)
{
    divergence_ = "kestrune-sim: replay: the tool departs from the trace at " + reader_.Where() +
                  "\n  expected: " + (atEnd_ ? std::string("the end of the trace") : ExpectedText()) +
                  "\n  came:     " + came + "\n";
    std::fputs(divergence_.c_str(), stderr);
    std::fflush(stderr);
    log_.Line("replay", "departs at " + reader_.Where() + ": expected " + (atEnd_ ? "the end" : ExpectedText()) +
                            ", came " + came);

    // The answer of a product to a step it did not expect: an 'E' frame to
    // a frame (ED for other data, E4 otherwise), a closed connection to text.
    Connection* c = Current(kind);
    if (c && c->fd < 0) c = nullptr;
    const bool frame = bytes.size() >= 3 && bytes[0] == 0xAA && (kind == "frame" || kind == "serial");
    if (frame) {
        uint8_t e[5] = {0xAA, 'E', bytes[2], uint8_t(bytes[1] == 'P' || bytes[1] == 'D' ? 0xED : 0xE4), 0};
        e[4] = uint8_t(e[0] + e[1] + e[2] + e[3]);
        if (kind == "serial")
            pty_->Write(e, sizeof e);
        else if (c)
            SendAll(c->fd, e, sizeof e);
    } else if (c) {
        shutdown(c->fd, SHUT_RDWR);
    }
    return Step::Diverged;
}

CReplay::Step CReplay::AfterTheEnd()
{
    std::string came, kind;
    std::vector<uint8_t> bytes;
    if (SomethingElse(came, bytes, kind)) return Diverge(came, bytes, kind);
    bool open = pty_ && ptyOpen_;
    for (const auto& c : connections_) open = open || (c->bound && !c->ended);
    if (!open) return Step::Done;
    // The tool keeps a connection open after the last step of the trace: it
    // has the patience's time to send something more.
    if (NowNs() < cursorSinceNs_ + uint64_t(config_.patienceSeconds) * 1000000000u) return Step::Wait;
    return Step::Done;
}

void CReplay::ReadConnection(Connection& c)
{
    uint8_t buf[4096];
    for (;;) {
        const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            c.quiet = false;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) c.ended = true;
        return;
    }
}

void CReplay::ReadDatagrams(Datagrams& d)
{
    uint8_t buf[2048];
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(d.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    toolAddress_.assign(reinterpret_cast<uint8_t*>(&from), reinterpret_cast<uint8_t*>(&from) + length);
    d.in.emplace_back(buf, buf + n);
}

void CReplay::ReadPty()
{
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(pty_->MasterFd(), buf, sizeof buf)) > 0) ptyIn_.insert(ptyIn_.end(), buf, buf + n);
}

void CReplay::Poll(int timeoutMs)
{
    std::vector<pollfd> fds;
    if (pty_) {
        fds.push_back({pty_->WatchFd(), POLLIN, 0});
        fds.push_back({pty_->MasterFd(), POLLIN, 0});
    }
    for (int fd : listen_)
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    for (const auto& c : connections_)
        if (!c->ended) fds.push_back({c->fd, POLLIN, 0});
    for (const Datagrams& d : datagrams_) fds.push_back({d.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;

    // Open and close notices first: they came before the bytes that follow them.
    if (pty_) {
        const int change = pty_->TakeOpenCloseNotices();
        if (change != 0) ptyOpen_ = change > 0;
        ReadPty();
    }
    for (int k = 0; k < 3; ++k) {
        if (listen_[k] < 0) continue;
        std::string peer;
        for (int fd; (fd = AcceptClient(listen_[k], peer)) >= 0;) {
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->kind = Kinds[k];
            connections_.push_back(std::move(c));
            log_.Line("replay", std::string(Kinds[k]) + " connection from " + peer);
        }
    }
    for (auto& c : connections_)
        if (!c->ended) ReadConnection(*c);
    for (Datagrams& d : datagrams_)
        for (pollfd& p : fds)
            if (p.fd == d.fd && (p.revents & POLLIN)) ReadDatagrams(d);
}

void CReplay::Linger(const volatile std::sig_atomic_t& stop)
{
    const uint64_t until = NowNs() + LingerNs;
    while (!stop && NowNs() < until) {
        bool open = pty_ && ptyOpen_;
        for (const auto& c : connections_) open = open || !c->ended;
        if (!open) break;
        Poll(PollMs * 5);
        ptyIn_.clear();
        for (auto& c : connections_) c->in.clear();
        for (Datagrams& d : datagrams_) d.in.clear();
    }
}

int CReplay::Run(const volatile std::sig_atomic_t& stop)
{
    while (!stop) {
        Step step = Step::Done;
        while (step == Step::Done && !atEnd_) step = Advance();
        if (step == Step::Done && atEnd_) step = AfterTheEnd();
        if (step == Step::Done) {
            std::printf("replay complete: the tool followed %s to its end (line %zu)\n", reader_.Path().c_str(),
                        reader_.LineNumber());
            std::fflush(stdout);
            log_.Line("replay", "complete");
            return 0;
        }
        if (step == Step::Diverged) {
            Linger(stop);
            return 1;
        }
        Poll(PollMs);
    }
    std::fprintf(stderr, "kestrune-sim: replay: stopped at %s, before the end of the trace\n", reader_.Where().c_str());
    return 1;
}
