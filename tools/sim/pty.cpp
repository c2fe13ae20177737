/*
 * Runs a pseudo-terminal as a serial line, passing bytes straight to the master or, at line rate,
 * through two pacers that hold them until their time on the wire has passed. Tool bytes then go in
 * by FromTool and out by TakeArrived, which also notes the time from which Write lays the answers
 * on the line, until EndReaction clears it. Write sends only what has arrived by then, so PumpLine
 * has to run again when NextLineEventNs falls due. Open must succeed before the link, the notices
 * or the speed of the tool's end can be used.
 */
#include "pty.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The symlink is removed only if it still points at this terminal, so a link that another process
// has since put at the same path stays.
CPtyChannel::~CPtyChannel()
{
    if (!linkPath_.empty()) {
        char target[256] = {};
        ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && slavePath_ == std::string(target, static_cast<size_t>(n))) unlink(linkPath_.c_str());
    }
    if (watch_ >= 0) close(watch_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

int CPtyChannel::Open(std::string& error)
{
    // Non-blocking, so that a full terminal buffer makes the write in WriteMaster fail instead of
    // hanging the simulator.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("pseudo-terminal: ") + std::strerror(errno);
        return 0;
    }
    const char* slaveName = ptsname(master_);
    if (!slaveName) {
        error = "pseudo-terminal: no slave name";
        return 0;
    }
    slavePath_ = slaveName;
    slave_ = open(slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave_ < 0) {
        error = slavePath_ + ": " + std::strerror(errno);
        return 0;
    }
    // Raw and at 9600 bps until the tool sets its own; no echo of our answers.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(slave_, TCSANOW, &tio);
    // The watch comes after our own open of the slave, so that open isn't counted as one of the
    // tool's.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, slaveName, IN_OPEN | IN_CLOSE) < 0) {
        error = std::string("inotify: ") + std::strerror(errno);
        return 0;
    }
    return 1;
}

int CPtyChannel::CreateLink(const std::string& path, std::string& error)
{
    struct stat st {};
    // lstat looks at the link itself, so a dangling link left by an earlier run is found and
    // replaced too.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = path + ": exists and is not a symlink; not replaced";
            return 0;
        }
        unlink(path.c_str());
    }
    if (symlink(slavePath_.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        return 0;
    }
    linkPath_ = path;
    return 1;
}

// Drains the queue and reports the last change that mattered: an open and its close read together
// give -1, while closing one of two tool handles gives 0.
int CPtyChannel::TakeOpenCloseNotices()
{
    alignas(inotify_event) char buffer[4096];
    int change = 0;
    for (;;) {
        ssize_t n = read(watch_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & IN_OPEN) {
                ++toolOpens_;
                change = 1;
            }
            if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                if (toolOpens_ > 0) --toolOpens_;
                if (toolOpens_ == 0) {
                    // Our own handle keeps the terminal alive, so the tool's
                    // exclusive flag would outlive its close: clear it.
                    ioctl(slave_, TIOCNXCL);
                    change = -1;
                }
            }
            // Records vary in length: each is followed by len bytes of name.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return change;
}

uint64_t CPtyChannel::NowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void CPtyChannel::Write(const uint8_t* bytes, size_t n)
{
    if (lineRate_) {
        toTool_.Put(bytes, n, reactionFromNs_ ? reactionFromNs_ : NowNs(), ToolBitsPerSecond());
        PumpLine();
        return;
    }
    WriteMaster(bytes, n);
}

void CPtyChannel::FromTool(const uint8_t* bytes, size_t n) { fromTool_.Put(bytes, n, NowNs(), ToolBitsPerSecond()); }

size_t CPtyChannel::TakeArrived(std::vector<uint8_t>& out)
{
    out.clear();
    return fromTool_.Take(NowNs(), out, &reactionFromNs_);
}

void CPtyChannel::PumpLine()
{
    arrived_.clear();
    if (toTool_.Take(NowNs(), arrived_) > 0) WriteMaster(arrived_.data(), arrived_.size());
}

uint64_t CPtyChannel::NextLineEventNs() const
{
    const uint64_t now = NowNs();
    const uint64_t in = fromTool_.NextLookNs(now), out = toTool_.NextLookNs(now);
    // 0 means idle, not earliest, so a plain minimum would be wrong: 0 and 500 must give 500.
    if (in == 0) return out;
    if (out == 0) return in;
    return in < out ? in : out;
}

// Short writes are continued; after a failure only the rest counts as dropped, so 6 of 10 bytes
// written adds 4.
void CPtyChannel::WriteMaster(const uint8_t* bytes, size_t n)
{
    while (n > 0) {
        ssize_t w = write(master_, bytes, n);
        if (w <= 0) {
            // Nobody reads the line: a real wire loses the bytes too.
            dropped_ += n;
            return;
        }
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}

// Terminal settings belong to the terminal, not to a handle, so our own slave handle shows the
// speed the tool has set. The indices must match the order of the table in BaudIndexOfBps.
int CPtyChannel::ToolBaudIndex()
{
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) return -1;
    switch (cfgetospeed(&tio)) {
    case B9600: return 0;
    case B19200: return 1;
    case B38400: return 2;
    case B57600: return 3;
    case B115200: return 4;
    default: return -1;
    }
}

// Also knows speeds that have no index, such as 1200 and 230400; the fallback keeps the pacers
// from ever getting a rate of 0.
uint32_t CPtyChannel::ToolBitsPerSecond()
{
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) return 9600;
    switch (cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 9600;
    }
}
