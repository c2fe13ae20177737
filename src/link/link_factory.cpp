/*
 * Builds a link that is not yet open; only the serial one keeps the clock, which must outlive it.
 */
#include "link/link_factory.h"

#include "link/serial_link.h"
#include "link/tcp_link.h"

std::unique_ptr<ITargetLink> MakeLink(LinkKind kind, IClock& clock)
{
    switch (kind) {
    case LinkSerial: return std::make_unique<CSerialLink>(clock);
    case LinkTcp: return std::make_unique<CTcpLink>();
    }
    return nullptr;
}
