// What the HTTP library reads and writes for one gated connection: it reads
// the head that the gate has already taken in (and nothing after it: the
// page takes no request bodies), and writes to the client's socket, giving
// up when the client takes nothing for WriteTimeoutMs.
#pragma once
#include <httplib.h>

#include "request_gate.h"

class CHeadStream : public httplib::Stream {
public:
    // A stream whose client has stopped reading ends after this.
    static constexpr int WriteTimeoutMs = 5000;

    explicit CHeadStream(const GatedConnection& connection) : connection_(connection) {}

    bool is_readable() const override { return read_ < connection_.head.size(); }
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return connection_.socket; }

private:
    const GatedConnection& connection_;
    size_t read_ = 0;
};
