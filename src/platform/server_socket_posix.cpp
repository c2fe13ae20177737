#include <arpa/inet.h>
#include <sys/socket.h>

#include "platform/server_socket.h"

bool IsNumericAddress(const std::string& text, bool v6)
{
    unsigned char buffer[16];
    return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

void SetExclusiveRebind(intptr_t socket)
{
    // Only SO_REUSEADDR: SO_REUSEPORT would let a second server share the port.
    const int yes = 1;
    setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}
