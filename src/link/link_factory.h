// The real link of a kind, closed: CSerialLink or CTcpLink.
#pragma once
#include <memory>

#include "link/link_address.h"
#include "link/target_link.h"
#include "platform/clock.h"

std::unique_ptr<ITargetLink> MakeLink(LinkKind kind, IClock& clock);
