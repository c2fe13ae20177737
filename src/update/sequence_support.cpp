#include "update/sequence_support.h"

#include <cstring>
#include <new>

#include "protocol/target_protocol.h"
#include "update/update_controller.h"

void TakeLinkControls(CUpdateController& controller)
{
    controller.TakeControls();
    ControllerState& state = controller.State();
    state.ipOctets = state.ipAddress;
}

int OpenComPort(CTargetProtocol& engine, const ControllerState& state, uint8_t baudIndex)
{
    if (!state.comPortDevice.empty()) return engine.OpenDevice(state.comPortDevice, baudIndex);
    return engine.Open(uint8_t(state.comPortIndex), baudIndex);
}

uint8_t FrameBaudIndex(const ControllerState& state)
{
    const uint8_t connect = state.package.header.connectBaudIndex;
    return connect != 0 ? connect : uint8_t(state.baudIndex);
}

bool ModelCodeMatches(const ControllerState& state)
{
    return state.productModelCode == state.package.header.modelCode;
}

std::unique_ptr<uint8_t[]> NewImageBuffer()
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[MaxImageSize]);
    if (buffer) std::memset(buffer.get(), 0xFF, MaxImageSize);
    return buffer;
}

std::string ParameterFilePathFor(const std::string& workFolder)
{
    return workFolder + "/" + "parameter" + ".bin";
}

std::string PendingMarkPathOf(const std::string& parameterFilePath)
{
    const std::string suffix = ".bin";
    std::string mark = parameterFilePath;
    if (mark.size() >= suffix.size() && mark.compare(mark.size() - suffix.size(), suffix.size(), suffix) == 0)
        mark.resize(mark.size() - suffix.size());
    return mark + ".pending";
}
