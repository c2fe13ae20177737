#include "update/update_controller.h"

#include <string>

#include "platform/stop_request.h"

const char* const InterruptedText = "Interrupted";
const char* const NormalRebootWarning =
    "Warning: the product did not confirm the reboot into normal mode; switch it off and on";
const char* const InitializeRebootWarning =
    "Warning: the product did not confirm the reboot that initialises its backup; switch it off and on";
const char* const ModuleRebootWarning =
    "Warning: the network module did not confirm its return to its application; switch the product off and on";

CUpdateController::CUpdateController(IClock& clock) : clock_(clock) {}

CUpdateController::~CUpdateController() = default;

void CUpdateController::WaitSeconds(unsigned n)
{
    for (unsigned i = 0; i < (n % 256u); ++i) {
        // A stopped run sends nothing more: its pauses are over.
        if (StopRequested()) return;
        clock_.SleepMillis(1000);
        PumpMessages();
    }
}

std::unique_ptr<CTargetProtocol> CUpdateController::CreateEngine(LinkKind kind)
{
    return std::make_unique<CTargetProtocol>(kind, clock_);
}

std::unique_ptr<CTftpSession> CUpdateController::CreateTftpSession()
{
    return std::make_unique<CTftpSession>(clock_);
}

bool CUpdateController::StopRequested() { return StopSignal() != 0; }

CTargetProtocol* CUpdateController::Engine() const
{
    return serialEngine ? serialEngine.get() : networkEngine.get();
}

std::string HostText(const std::array<uint8_t, 4>& octets)
{
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." + std::to_string(octets[2]) + "." +
           std::to_string(octets[3]);
}

uint16_t PortNumberOf(const std::string& text)
{
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint32_t(c - '0');
        if (value > 0xFFFFFFu) break;
    }
    return uint16_t(value);
}
