#include <windows.h>

#include <mmsystem.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "link/serial_link.h"

// The Windows communications API as the product's own tool used it: no line
// events, 2048-byte driver queues, all five time-outs 0 (a read waits for
// every byte it asks for, so only bytes that wait are asked for), 8N1 with
// DTR and RTS on and XON/XOFF off, every other setting as the driver had it.

namespace {

constexpr DWORD QueueBytes = 2048;
constexpr DWORD PurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;  // 15

HANDLE HandleOf(intptr_t port) { return reinterpret_cast<HANDLE>(port); }

// What the open of a COM port failing says, in the errno terms of the port's reasons.
int ErrnoOfOpen(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return ENOENT;
    // A COM port opens once: another program that has it open makes this one denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:  // Wine's word for a device another process holds exclusively
    case ERROR_BUSY: return EBUSY;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION: return ENOTTY;
    default: return EIO;
    }
}

// The input queue's count; also clears a pending line error (framing,
// overrun), which would otherwise stop every later read.
DWORD QueuedBytes(HANDLE port)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) return 0;
    return status.cbInQue;
}

std::string SystemMessage(DWORD code)
{
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = text ? text : std::string();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message + " (Windows error " + std::to_string(code) + ")";
}

}  // namespace

void CSerialLink::DevicePath(uint8_t portIndex, char* path, unsigned size)
{
    // The \\.\ prefix opens COM10 and above too, and never a file named COM1.
    std::snprintf(path, size, "\\\\.\\%s", PortNames[portIndex % SerialPortCount]);
}

int CSerialLink::OpenPath(const std::string& given, const std::string& label, uint8_t baudIndex)
{
    if (IsOpen()) Close();
    lastError_.clear();
    label_ = label;

    // "COM12" as a device: the same namespace as the eight COM ports.
    const std::string path = given.rfind("\\\\", 0) == 0 ? given : "\\\\.\\" + given;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD failure = GetLastError();
        const int error = ErrnoOfOpen(failure);
        // A reason the port texts have no word for: the system's own.
        return error == EIO ? Fail(path, label, 0, SystemMessage(failure)) : Fail(path, label, error);
    }
    if (GetFileType(port) != FILE_TYPE_CHAR) {
        CloseHandle(port);
        return Fail(path, label, ENOTTY);
    }
    port_ = reinterpret_cast<intptr_t>(port);
    bufferPos_ = bufferEnd_ = 0;
    // Sleeps of 1 ms in WaitReadable, not the default 15.6 ms tick.
    timeBeginPeriod(1);
    int error = 0;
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
    HANDLE port = HandleOf(port_);
    error = 0;
    const auto refused = [&error]() {
        error = ErrnoOfOpen(GetLastError());
        if (error == EIO) error = 0;  // no reason of its own: the step names it
        return 0;
    };
    SetCommMask(port, 0);
    if (!SetupComm(port, QueueBytes, QueueBytes)) return refused();
    PurgeComm(port, PurgeAll);
    COMMTIMEOUTS timeouts{};  // all five 0
    if (!SetCommTimeouts(port, &timeouts)) return refused();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return refused();
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = DWORD(BaudRates[baudIndex]);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(port, &dcb)) return refused();
    return 1;
}

int CSerialLink::Close()
{
    if (!IsOpen()) return 0;
    HANDLE port = HandleOf(port_);
    SetCommMask(port, 0);
    PurgeComm(port, PurgeAll);
    const BOOL closed = CloseHandle(port);
    timeEndPeriod(1);
    port_ = NoPort;
    bufferPos_ = bufferEnd_ = 0;
    if (trace_) trace_->LinkEvent(TraceChannel::Serial, 0, "closed");
    return closed ? 1 : 0;
}

int CSerialLink::Write(const uint8_t* bytes, uint32_t count)
{
    if (!IsOpen()) return 0;
    DWORD written = 0;
    if (!WriteFile(HandleOf(port_), bytes, count, &written, nullptr)) {
        QueuedBytes(HandleOf(port_));  // clears the line's error state for the next transfer
        return 0;
    }
    if (trace_) trace_->LinkBytes(TraceChannel::Serial, 0, TraceDirection::Sent, bytes, count);
    return 1;
}

long CSerialLink::ReadDriver(uint8_t* bytes, uint32_t capacity)
{
    HANDLE port = HandleOf(port_);
    DWORD waiting = QueuedBytes(port);
    if (waiting == 0) return 0;
    if (waiting > capacity) waiting = capacity;
    DWORD got = 0;
    if (!ReadFile(port, bytes, waiting, &got, nullptr)) {
        QueuedBytes(port);
        return -1;
    }
    return long(got);
}

uint32_t CSerialLink::BytesWaiting()
{
    if (!IsOpen()) return 0;
    return (bufferEnd_ - bufferPos_) + uint32_t(QueuedBytes(HandleOf(port_)));
}

void CSerialLink::WaitReadable(uint32_t ms)
{
    if (bufferPos_ != bufferEnd_) return;
    if (!IsOpen()) {
        Sleep(ms);
        return;
    }
    // No line events are asked for (the mask is 0): the queue is looked at
    // every millisecond, so a byte that arrives ends the wait within one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (QueuedBytes(HandleOf(port_)) == 0) {
        if (std::chrono::steady_clock::now() >= end) return;
        Sleep(1);
    }
}

int CSerialLink::Purge()
{
    if (!IsOpen()) return 0;
    bufferPos_ = bufferEnd_ = 0;
    return PurgeComm(HandleOf(port_), PurgeAll) ? 1 : 0;
}
