/*
 * Turns the operator's settings and the package header into link addresses, a connect speed, file
 * paths and an image buffer for the update sequences. The TCP addresses are built from ipOctets,
 * which TakeLinkControls fills, so that call has to come before them.
 */
#include "update/sequence_support.h"

#include <cstring>
#include <new>

#include "package/package_format.h"
#include "protocol/target_protocol.h"
#include "update/update_controller.h"
#include "platform/file_system.h"

void TakeLinkControls(CUpdateController& controller)
{
    controller.Hooks().TakeControls();
    ControllerState& state = controller.State();
    // Copied after TakeControls, or ipOctets would keep the address from before the controls were
    // read.
    state.ipOctets = state.ipAddress;
}

// Every value other than LinkRS232C counts as TCP.
LinkKind LinkKindOf(int linkType) { return linkType == LinkRS232C ? LinkSerial : LinkTcp; }

namespace {
LinkAddress ComPortOf(const ControllerState& state, uint8_t baudIndex)
{
    // A device path wins over the port index, which is then ignored.
    if (!state.comPortDevice.empty()) return SerialDeviceAddress(state.comPortDevice, baudIndex);
    return ComPortAddress(uint8_t(state.comPortIndex), baudIndex);
}
}  // namespace

LinkAddress TextChannelAddress(const ControllerState& state, LinkKind kind)
{
    // Text commands use speed index 0, whatever the operator or the package chose.
    if (kind == LinkSerial) return ComPortOf(state, 0);
    return TcpAddress(HostText(state.ipOctets), TextCommandPort);
}

LinkAddress FrameChannelAddress(const ControllerState& state, LinkKind kind, uint8_t baudIndex)
{
    if (kind == LinkSerial) return ComPortOf(state, baudIndex);
    return TcpAddress(HostText(state.ipOctets), PortNumberOf(state.portText));
}

std::string FrameChannelText(const ControllerState& state, LinkKind kind)
{
    if (kind != LinkSerial) return HostText(state.ipOctets) + ":" + std::to_string(PortNumberOf(state.portText));
    if (!state.comPortDevice.empty()) return state.comPortDevice;
    // comPortIndex counts from 0, so index 2 gives COM3.
    return "COM" + std::to_string(state.comPortIndex + 1);
}

uint8_t PackageLinkMaskOf(LinkKind kind) { return kind == LinkSerial ? LinkMaskRs232c : LinkMaskEthernet; }

uint8_t FrameBaudIndex(const ControllerState& state)
{
    // Since 0 means no speed given, a package cannot ask for index 0 itself.
    const uint8_t connect = state.package.header.connectBaudIndex;
    return connect != 0 ? connect : uint8_t(state.baudIndex);
}

bool ModelCodeMatches(const ControllerState& state) { return state.productModelCode == state.package.header.modelCode; }

std::unique_ptr<uint8_t[]> NewImageBuffer()
{
    // A failed allocation gives a null pointer instead of an exception, so callers must test the
    // result.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[MaxImageSize]);
    if (buffer) std::memset(buffer.get(), 0xFF, MaxImageSize);
    return buffer;
}

std::string ParameterFilePathFor(const std::string& workFolder) { return JoinPath(workFolder, "parameter.bin"); }

std::string PendingMarkPathOf(const std::string& parameterFilePath)
{
    const std::string suffix = ".bin";
    std::string mark = parameterFilePath;
    // The size test comes first because the subtraction would wrap on a shorter path. Without the
    // suffix the whole name stays: "a.dat" becomes "a.dat.pending".
    if (mark.size() >= suffix.size() && mark.compare(mark.size() - suffix.size(), suffix.size(), suffix) == 0)
        mark.resize(mark.size() - suffix.size());
    return mark + ".pending";
}
