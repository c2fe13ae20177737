/*
 * Lets the HTTP library parse a request head already held in memory and send its answer to the
 * real socket. Only reading moves the position in the head; the connection is held by reference
 * and must outlive the stream.
 */
#include "head_stream.h"

#include <algorithm>
#include <cstring>

bool CHeadStream::is_writable() const { return WaitWritable(connection_.socket, WriteTimeoutMs); }

ssize_t CHeadStream::read(char* ptr, size_t size)
{
    // With 300 bytes of head and 256 read, 44 are left; after that it returns 0, the end.
    const size_t n = std::min(size, connection_.head.size() - read_);
    std::memcpy(ptr, connection_.head.data() + read_, n);
    read_ += n;
    return ssize_t(n);
}

ssize_t CHeadStream::write(const char* ptr, size_t size)
{
    size_t sent = 0;
    while (sent < size) {
        const long n = SendSome(connection_.socket, ptr + sent, size - sent);
        if (n == SocketFailed) return -1;
        if (n == SocketWouldWait) {
            // The limit applies to each wait, not to the whole answer.
            if (!WaitWritable(connection_.socket, WriteTimeoutMs)) return -1;
            continue;
        }
        sent += size_t(n);
    }
    return ssize_t(size);
}

void CHeadStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = connection_.peer.address;
    port = connection_.peer.port;
}

void CHeadStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = connection_.local.address;
    port = connection_.local.port;
}
