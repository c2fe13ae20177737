#include "link/serial_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

const char* const PortNames[SerialPortCount] = {"COM1", "COM2", "COM3", "COM4",
                                                "COM5", "COM6", "COM7", "COM8"};
const uint32_t BaudRates[SerialBaudCount] = {9600, 19200, 38400, 57600, 115200};

namespace {
const speed_t SpeedCodes[SerialBaudCount] = {B9600, B19200, B38400, B57600, B115200};
}

CSerialLink::CSerialLink(IClock& clock) : clock_(clock) {}

CSerialLink::~CSerialLink() { Close(); }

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

int CSerialLink::Open(uint8_t portIndex, uint8_t baudIndex)
{
    if (portIndex >= SerialPortCount || baudIndex >= SerialBaudCount) return 0;  // an open port stays open
    if (IsOpen()) Close();

    char path[512];
    DevicePath(portIndex, path, sizeof path);
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;
    // Exclusive: TIOCEXCL keeps other openers out (root aside); the lock also
    // refuses a second link of this program, root or not.
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 0;
    }
    fd_ = fd;
    bufferPos_ = bufferEnd_ = 0;
    tcflush(fd_, TCIOFLUSH);
    // Refused settings leave the device open until the next Close or Open.
    if (!Configure(baudIndex)) return 0;
    clock_.SleepMillis(1000);
    return 1;
}

int CSerialLink::Configure(uint8_t baudIndex)
{
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return 0;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, SpeedCodes[baudIndex]) != 0 || cfsetospeed(&tio, SpeedCodes[baudIndex]) != 0) return 0;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return 0;

    // tcsetattr succeeds if any one change took: read the settings back.
    termios check{};
    if (tcgetattr(fd_, &check) != 0) return 0;
    if (cfgetispeed(&check) != SpeedCodes[baudIndex] || cfgetospeed(&check) != SpeedCodes[baudIndex]) return 0;
    if ((check.c_cflag & (CSIZE | PARENB | CSTOPB)) != CS8) return 0;
    if (check.c_iflag & (IXON | IXOFF)) return 0;
    if (check.c_lflag & (ICANON | ECHO)) return 0;

    // Blocking from here on: writes return when the driver has every byte.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return 0;

    // A pseudo-terminal has no modem lines; that is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) return 0;
    return 1;
}

int CSerialLink::Close()
{
    if (!IsOpen()) return 0;
    tcflush(fd_, TCIOFLUSH);
    ioctl(fd_, TIOCNXCL);
    const int result = ::close(fd_);
    fd_ = -1;
    bufferPos_ = bufferEnd_ = 0;
    return result == 0 ? 1 : 0;
}

int CSerialLink::Write(const uint8_t* bytes, uint32_t count)
{
    if (!IsOpen()) return 0;
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        done += uint32_t(n);
    }
    return 1;
}

int CSerialLink::FillBuffer()
{
    // Only bytes that wait are read, so the blocking descriptor never blocks here.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return 0;
    ssize_t n;
    do {
        n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return 0;
    bufferPos_ = 0;
    bufferEnd_ = uint32_t(n);
    return 1;
}

int CSerialLink::Read(uint8_t* bytes, uint32_t count)
{
    if (!IsOpen()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (bufferPos_ == bufferEnd_ && !FillBuffer()) return 0;
        bytes[i] = buffer_[bufferPos_++];
    }
    return 1;
}

uint32_t CSerialLink::BytesWaiting()
{
    // termios latches no line errors that could stop later reads: a framing
    // error arrives as a byte like any other, which the engine skips as noise.
    if (!IsOpen()) return 0;
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued < 0) queued = 0;
    return (bufferEnd_ - bufferPos_) + uint32_t(queued);
}

void CSerialLink::WaitReadable(uint32_t ms)
{
    if (bufferPos_ != bufferEnd_) return;
    pollfd p{fd_, POLLIN, 0};
    // A closed link (fd -1) simply waits. A line whose far end has gone away
    // reports a hang-up at once and for good: the tick still lasts its ms, so
    // a time-out keeps its length instead of running out in no time.
    if (poll(&p, 1, int(ms)) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) clock_.SleepMillis(ms);
}

int CSerialLink::Purge()
{
    if (!IsOpen()) return 0;
    bufferPos_ = bufferEnd_ = 0;
    return tcflush(fd_, TCIOFLUSH) == 0 ? 1 : 0;
}
