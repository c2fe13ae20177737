/*
 * Drives the product from a single thread: each pass of Run ticks it, then waits in ppoll and
 * hands whatever became readable to the object that owns that descriptor. Bytes from the serial
 * line and the TCP connections go to product_.OnBytes, and answers leave through each channel's
 * Pump during Tick. The cable state is shared by all the channels; once it is cut, queued answers
 * are dropped, connections end and incoming bytes are discarded until mend is set. Start must
 * succeed before Run, and Finish writes the results afterwards.
 */
#include "simulator.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps only a reference to config, so the caller's object must outlive the simulator. The log is
// declared before the cable and the product in the class because both are given a reference to it
// here.
CSimulator::CSimulator(const SimConfig& config)
    : config_(config), cable_(config.faults.cutAt, log_), product_(config, log_, cable_)
{
}

CSimulator::~CSimulator()
{
    // Accepted connections are not closed here: each CTcpChannel closes its own descriptor.
    if (frameListen_ >= 0) close(frameListen_);
    if (textListen_ >= 0) close(textListen_);
}

// Stops at the first failure and leaves what is already open to the destructors. The lines on
// stdout tell a calling program which ports and device to use, and "ready" comes only after every
// channel is open.
int CSimulator::Start(std::string& error)
{
    if (!log_.Open(config_.transcriptPath)) {
        error = config_.transcriptPath + ": cannot be written";
        return 0;
    }
    if (!product_.Init(error)) return 0;
    if (config_.serial) {
        pty_ = std::make_unique<CPtyChannel>();
        if (!pty_->Open(error)) return 0;
        if (config_.lineRate) pty_->UseLineRate();
        if (!config_.linkPath.empty() && !pty_->CreateLink(config_.linkPath, error)) return 0;
        std::printf("serial %s\n", pty_->SlavePath().c_str());
    }
    if (!config_.address.empty()) {
        int tftpPort = config_.tftpPort;
        if (tftpPort == 0) {
            servent* s = getservbyname("tftp", "udp");
            if (!s) {
                error = "no \"tftp\"/\"udp\" entry in the services database (give --tftp-port)";
                return 0;
            }
            // s_port is in network byte order, while Open expects a host-order number.
            tftpPort = ntohs(static_cast<uint16_t>(s->s_port));
        }
        frameListen_ = ListenTcp(config_.address, config_.framePort, error);
        if (frameListen_ < 0) return 0;
        textListen_ = ListenTcp(config_.address, config_.textPort, error);
        if (textListen_ < 0) return 0;
        // The TFTP server has to exist first, since the module keeps working with it through the
        // reference passed below. It is also declared first in the class, so it is destroyed after
        // the module.
        tftp_ = std::make_unique<CTftpServer>(config_, log_, cable_);
        if (!tftp_->Open(config_.address, tftpPort, error)) return 0;
        module_ = std::make_unique<CNetworkModule>(config_, log_, cable_, *tftp_);
        if (!module_->Open(config_.address, config_.modulePort, error)) return 0;
        std::printf("ethernet %s frame %d text %d module %d tftp %d\n", config_.address.c_str(),
                    BoundPort(frameListen_), BoundPort(textListen_), BoundPort(module_->ListenFd()), tftpPort);
    }
    log_.Line("product", std::string("started in ") + (config_.updateMode ? "update" : "normal") + " mode");
    std::printf("ready\n");
    // Into a pipe, stdout is block buffered; without the flush a program waiting for "ready" would
    // wait forever.
    std::fflush(stdout);
    return 1;
}

void CSimulator::AcceptFrameOrText(int listenFd, bool frames, uint64_t)
{
    std::string peer;
    // The connection is accepted even on a cut cable. Left in the queue, it would keep the
    // listening socket readable and make ppoll return at once on every pass.
    int fd = AcceptClient(listenFd, peer);
    if (fd < 0) return;
    if (cable_.IsCut()) {
        log_.Line(frames ? "frame" : "text", "connection from " + peer + " closed: the cable is cut");
        close(fd);
        return;
    }
    auto ch = std::make_unique<CTcpChannel>(fd);
    ch->carriesFrames = frames;
    // One counter serves both kinds, so a frame connection followed by a text connection gives
    // frame#1 and text#2.
    ch->name = std::string(frames ? "frame#" : "text#") + std::to_string(nextConnection_++);
    log_.Line(ch->name, "connected from " + peer);
    connections_.push_back(std::move(ch));
}

void CSimulator::ReadTcp(size_t index, uint64_t nowMs)
{
    CTcpChannel& ch = *connections_[index];
    uint8_t buf[4096];
    ssize_t n = recv(ch.Fd(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        log_.Line(ch.name, "connection closed by the tool");
        // Only marks the channel. Erasing it here would shift the indexes that Run collected for
        // this round; Tick removes it on the next pass.
        ch.closeRequested = true;
        return;
    }
    product_.OnBytes(ch, buf, static_cast<size_t>(n), nowMs);
}

void CSimulator::ReadPty(uint64_t nowMs)
{
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = read(pty_->MasterFd(), buf, sizeof buf);
        if (n <= 0) return;
        // A cut line still takes the tool's bytes, so that its writes never block.
        if (cable_.IsCut()) continue;
        if (pty_->LineRate())
            pty_->FromTool(buf, static_cast<size_t>(n));  // the product hears them as they arrive
        else
            product_.OnBytes(*pty_, buf, static_cast<size_t>(n), nowMs);
    }
}

void CSimulator::DeliverLine()
{
    // Takes the time afresh, because the bytes are due at their own moments and not at the start
    // of a poll round.
    if (pty_->TakeArrived(lineBytes_) > 0) product_.OnBytes(*pty_, lineBytes_.data(), lineBytes_.size(), NowMs());
}

timespec CSimulator::PollTime() const
{
    // 10 ms is fine enough for every answer time and the tool's 10 ms polls;
    // a line at its bit rate needs its byte times to the microsecond.
    uint64_t waitNs = 10000000;
    if (pty_ && pty_->LineRate()) {
        const uint64_t next = pty_->NextLineEventNs();
        if (next != 0) {
            const uint64_t now = CPtyChannel::NowNs();
            // An event already due gives a wait of 0. One that is 87 us away gives 87000 ns, well
            // under the 10 ms ceiling, and a next of 0 leaves the ceiling in place.
            const uint64_t left = next > now ? next - now : 0;
            if (left < waitNs) waitNs = left;
        }
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(waitNs / 1000000000);
    t.tv_nsec = static_cast<long>(waitNs % 1000000000);
    return t;
}

// Nothing that was on its way reaches the tool, and every connection ends.
void CSimulator::CutEverything()
{
    if (pty_) {
        pty_->ClearOutbox();
        pty_->DropLine();
        product_.OnChannelReset(*pty_, true);
    }
    for (auto& ch : connections_) {
        // Tick calls this on every pass while the cable is cut; the flag keeps an already closing
        // connection from being logged again.
        if (!ch->closeRequested) log_.Line(ch->name, "connection closed: the cable is cut");
        ch->ClearOutbox();
        ch->closeRequested = true;
    }
    if (module_) module_->DropClients();
}

void CSimulator::Tick(uint64_t nowMs)
{
    // The product advances first, then each channel gets its own tick and its Pump, so an answer
    // queued in a tick can leave in the same pass if it is due.
    product_.OnTick(nowMs);
    if (pty_) {
        product_.OnTick(*pty_, nowMs);
        // Checked between the channel's tick and its Pump, so that an answer queued on a cut line
        // is thrown away before it can be sent.
        if (cable_.IsCut()) CutEverything();
        pty_->Pump(nowMs);
    }
    if (cable_.IsCut()) CutEverything();
    for (size_t i = 0; i < connections_.size();) {
        CTcpChannel& ch = *connections_[i];
        product_.OnTick(ch, nowMs);
        // The tick just above may have queued something after CutEverything emptied the outbox.
        if (cable_.IsCut()) ch.ClearOutbox();
        ch.Pump(nowMs);
        // A closing connection still sends what is already due.
        if (ch.closeRequested) {
            // Erasing destroys the channel and closes its socket. The next connection slides into
            // position i, so i stays as it is.
            connections_.erase(connections_.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
    if (module_) module_->OnTick(nowMs);
    if (tftp_) tftp_->OnTick(nowMs);
}

void CSimulator::Run(const volatile std::sig_atomic_t& stop, volatile std::sig_atomic_t& mend)
{
    enum Source { SrcPty, SrcWatch, SrcFrameListen, SrcTextListen, SrcConnection, SrcModuleListen, SrcModule, SrcTftp };
    std::vector<pollfd> fds;
    std::vector<std::pair<Source, size_t>> sources;
    const bool lineRate = pty_ && pty_->LineRate();
    // Byte times of 87 us at 115200 bps: wake when asked, not up to 50 us late.
    if (lineRate) prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    while (!stop) {
        // Cleared before mending, so a request arriving during Mend is kept for the next pass.
        if (mend) {
            mend = 0;
            cable_.Mend();
        }
        if (lineRate) DeliverLine();
        Tick(NowMs());
        if (lineRate) {
            pty_->EndReaction();
            pty_->PumpLine();
        }
        // Rebuilt on every pass because connections and transfer sockets come and go. Entry i of
        // sources always describes entry i of fds.
        fds.clear();
        sources.clear();
        auto add = [&](int fd, Source s, size_t index) {
            fds.push_back({fd, POLLIN, 0});
            sources.push_back({s, index});
        };
        if (pty_) {
            // Open and close notices first: they happened before the bytes that follow them.
            add(pty_->WatchFd(), SrcWatch, 0);
            add(pty_->MasterFd(), SrcPty, 0);
        }
        if (frameListen_ >= 0) add(frameListen_, SrcFrameListen, 0);
        if (textListen_ >= 0) add(textListen_, SrcTextListen, 0);
        // Connections accepted during dispatch are appended, so these indexes stay valid until the
        // next Tick.
        for (size_t i = 0; i < connections_.size(); ++i) add(connections_[i]->Fd(), SrcConnection, i);
        if (module_) {
            add(module_->ListenFd(), SrcModuleListen, 0);
            // For the module and the TFTP server the index field carries the descriptor itself,
            // not a position.
            for (int fd : module_->ClientFds()) add(fd, SrcModule, static_cast<size_t>(fd));
        }
        if (tftp_)
            for (int fd : tftp_->Fds()) add(fd, SrcTftp, static_cast<size_t>(fd));
        const timespec wait = PollTime();
        // A timeout and an interrupting signal both lead back to the top, where stop and mend are
        // looked at. A signal landing just before the call is therefore noticed after at most one
        // wait of 10 ms.
        if (ppoll(fds.data(), fds.size(), &wait, nullptr) <= 0) continue;
        uint64_t now = NowMs();
        for (size_t i = 0; i < fds.size(); ++i) {
            // Hang-ups and errors are reported without being asked for. They go to the read
            // handlers too, as it is the failing or empty read that reveals the end of a
            // connection.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto [source, index] = sources[i];
            switch (source) {
            case SrcPty: ReadPty(now); break;
            case SrcWatch: {
                int change = pty_->TakeOpenCloseNotices();
                if (change != 0) {
                    log_.Line(pty_->name, change > 0 ? "the tool opened the port" : "the tool closed the port");
                    product_.OnChannelReset(*pty_, change < 0);
                    if (change < 0) pty_->DropLineToTool();  // nobody listens at the other end
                }
                break;
            }
            case SrcFrameListen: AcceptFrameOrText(frameListen_, true, now); break;
            case SrcTextListen: AcceptFrameOrText(textListen_, false, now); break;
            case SrcConnection: ReadTcp(index, now); break;
            case SrcModuleListen: module_->OnAccept(now); break;
            case SrcModule: module_->OnReadable(static_cast<int>(index), now); break;
            case SrcTftp:
                if (cable_.IsCut()) {
                    // The datagram must still be read, or the socket would stay readable and the
                    // loop would spin. recv drops whatever part does not fit the buffer.
                    uint8_t lost[600];
                    recv(static_cast<int>(index), lost, sizeof lost, 0);
                } else {
                    tftp_->OnReadable(static_cast<int>(index), now);
                }
                break;
            }
        }
    }
    log_.Line("product", "stopped");
}

int CSimulator::Finish(std::string& error)
{
    if (config_.dumpDir.empty()) return 1;
    // The result is ignored since the folder may already exist; a folder that cannot be used shows
    // up when the files are written.
    mkdir(config_.dumpDir.c_str(), 0755);
    std::vector<std::string> state;
    // The product and the module write their own files and append lines to state, which follow the
    // events in the summary after "-- end".
    if (!product_.WriteDump(config_.dumpDir, state, error)) return 0;
    if (module_ && !module_->WriteDump(config_.dumpDir, state, error)) return 0;
    std::ofstream out(config_.dumpDir + "/summary.txt", std::ios::binary);
    for (const std::string& e : log_.Events()) out << e << "\n";
    out << "-- end\n";
    for (const std::string& s : state) out << s << "\n";
    out << "messages " << cable_.Messages() << "\n";
    out << "violations " << log_.ViolationCount() << "\n";
    // Closing flushes the stream, so a full disk is seen by the test below.
    out.close();
    if (!out) {
        error = config_.dumpDir + "/summary.txt: " + std::strerror(errno);
        return 0;
    }
    return 1;
}
