#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/server_socket.h"

bool IsNumericAddress(const std::string& text, bool v6)
{
    unsigned char buffer[16];
    return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), buffer) == 1;
}

void SetExclusiveRebind(intptr_t socket)
{
    // SO_REUSEADDR here would let another program take the bound port over.
    const BOOL yes = TRUE;
    setsockopt(SOCKET(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}
