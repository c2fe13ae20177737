#include "link/serial_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
const speed_t SpeedCodes[SerialBaudCount] = {B9600, B19200, B38400, B57600, B115200};
}

void CSerialLink::DevicePath(uint8_t portIndex, char* path, unsigned size)
{
    char variable[32];
    std::snprintf(variable, sizeof variable, "KESTRUNE_%s", PortNames[portIndex % SerialPortCount]);
    const char* configured = std::getenv(variable);
    if (configured && *configured)
        std::snprintf(path, size, "%s", configured);
    else
        std::snprintf(path, size, "/dev/ttyS%u", unsigned(portIndex % SerialPortCount));
}

int CSerialLink::OpenPath(const std::string& path, const std::string& label, uint8_t baudIndex)
{
    if (IsOpen()) Close();
    lastError_.clear();
    label_ = label;

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Fail(path, label, errno);
    // Exclusive: TIOCEXCL keeps other openers out (root aside); the lock also
    // refuses a second link of this program, root or not.
    int error = 0;
    if (!isatty(fd))
        error = ENOTTY;
    else if (ioctl(fd, TIOCEXCL) != 0)
        error = errno;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        return Fail(path, label, error, "exclusive use refused");
    }
    port_ = fd;
    bufferPos_ = bufferEnd_ = 0;
    tcflush(int(port_), TCIOFLUSH);
    // Refused settings leave the device open until the next Close or Open.
    if (!Configure(baudIndex, error))
        return Fail(path, label, error,
                    "the line settings (" + std::to_string(BaudRates[baudIndex]) + " bps 8N1) were refused");
    if (trace_)
        trace_->LinkEvent(TraceChannel::Serial, 0,
                          "open " + label + " " + std::to_string(BaudRates[baudIndex]) + " bps 8N1");
    SleepInSlices(clock_, SerialOpenSettleMillis, [this] {
        WhileWaiting();
        return true;
    });
    return 1;
}

int CSerialLink::Configure(uint8_t baudIndex, int& error)
{
    // A refused step keeps its errno; a read-back that differs has none.
    error = 0;
    const auto refused = [&error]() {
        error = errno;
        return 0;
    };
    termios tio{};
    if (tcgetattr(int(port_), &tio) != 0) return refused();
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // A read returns what is waiting, or nothing at once: the engine waits
    // for the line with poll, never inside a read.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, SpeedCodes[baudIndex]) != 0 || cfsetospeed(&tio, SpeedCodes[baudIndex]) != 0)
        return refused();
    if (tcsetattr(int(port_), TCSANOW, &tio) != 0) return refused();

    // tcsetattr succeeds if any one change took: read the settings back.
    termios check{};
    if (tcgetattr(int(port_), &check) != 0) return refused();
    if (cfgetispeed(&check) != SpeedCodes[baudIndex] || cfgetospeed(&check) != SpeedCodes[baudIndex]) return 0;
    if ((check.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) return 0;
    if (check.c_iflag & (IXON | IXOFF)) return 0;
    if (check.c_lflag & (ICANON | ECHO)) return 0;

    // Blocking from here on: writes return when the driver has every byte.
    const int flags = fcntl(int(port_), F_GETFL);
    if (flags < 0 || fcntl(int(port_), F_SETFL, flags & ~O_NONBLOCK) != 0) return refused();

    // A pseudo-terminal has no modem lines; that is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(int(port_), TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return refused();
    return 1;
}

int CSerialLink::Close()
{
    if (!IsOpen()) return 0;
    tcflush(int(port_), TCIOFLUSH);
    ioctl(int(port_), TIOCNXCL);
    const int result = ::close(int(port_));
    port_ = NoPort;
    bufferPos_ = bufferEnd_ = 0;
    if (trace_) trace_->LinkEvent(TraceChannel::Serial, 0, "closed");
    return result == 0 ? 1 : 0;
}

int CSerialLink::Write(const uint8_t* bytes, uint32_t count)
{
    if (!IsOpen()) return 0;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(int(port_), bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        done += uint32_t(n);
    }
    if (trace_) trace_->LinkBytes(TraceChannel::Serial, 0, TraceDirection::Sent, bytes, count);
    return 1;
}

long CSerialLink::ReadDriver(uint8_t* bytes, uint32_t capacity)
{
    // Only bytes that wait are read (VMIN and VTIME are 0), so the blocking
    // descriptor never blocks here.
    ssize_t n;
    do {
        n = ::read(int(port_), bytes, capacity);
    } while (n < 0 && errno == EINTR);
    return long(n);
}

uint32_t CSerialLink::BytesWaiting()
{
    // termios latches no line errors that could stop later reads: a framing
    // error arrives as a byte like any other, which the engine skips as noise.
    if (!IsOpen()) return 0;
    int queued = 0;
    if (ioctl(int(port_), FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    return (bufferEnd_ - bufferPos_) + uint32_t(queued);
}

void CSerialLink::WaitReadable(uint32_t ms)
{
    if (bufferPos_ != bufferEnd_) return;
    pollfd p{int(port_), POLLIN, 0};
    // A closed link (fd -1) simply waits. A line whose far end has gone away
    // reports a hang-up at once and for good: the tick still lasts its ms, so
    // a time-out keeps its length instead of running out in no time.
    if (poll(&p, 1, int(ms)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) clock_.SleepMillis(ms);
}

int CSerialLink::Purge()
{
    if (!IsOpen()) return 0;
    bufferPos_ = bufferEnd_ = 0;
    return tcflush(int(port_), TCIOFLUSH) == 0 ? 1 : 0;
}
