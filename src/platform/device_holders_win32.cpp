#include "platform/device_holders.h"

// Windows does not say which process holds a COM port (that takes a kernel
// driver's view): a busy port is named as "in use by another program".
std::vector<ProcessRef> ProcessesHoldingDevice(uint64_t) { return {}; }
