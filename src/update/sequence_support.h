// Small helpers shared by the update sequences. Results: 1 success, 0 failure.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/link_address.h"
#include "update/controller_state.h"

class CUpdateController;
class CTargetProtocol;

// Takes the control values into the state; the IP address control's four
// bytes become ipOctets, as every Ethernet operation expects.
void TakeLinkControls(CUpdateController& controller);

// The product's port for the text commands over TCP.
constexpr uint16_t TextCommandPort = 23;

// The kind of link the operator's link choice runs over.
LinkKind LinkKindOf(int linkType);
// Where the text commands go on a link of the kind: the operator's COM port
// (COMn, or the device of a Port list entry past COM8) at 9600 bps, or TCP
// port 23 of the product.
LinkAddress TextChannelAddress(const ControllerState& state, LinkKind kind);
// Where the frames go: the operator's COM port at baudIndex, or the
// operator's frame port (baudIndex unused).
LinkAddress FrameChannelAddress(const ControllerState& state, LinkKind kind, uint8_t baudIndex);
// Where the frame channel goes, for people: "COM3", the device path of a port
// given by its path, or "A.B.C.D:PORT".
std::string FrameChannelText(const ControllerState& state, LinkKind kind);
// The package's link flag of the rows a run over the kind updates.
uint8_t PackageLinkMaskOf(LinkKind kind);

// The frame channel's speed on RS-232C: the package's connect speed, or the
// operator's when the package gives 0 (or none is loaded).
[[nodiscard]] uint8_t FrameBaudIndex(const ControllerState& state);

// The product's model code against the package's, byte for byte.
[[nodiscard]] bool ModelCodeMatches(const ControllerState& state);

// A working buffer of MaxImageSize bytes filled with 0xFF; empty when it
// cannot be allocated.
std::unique_ptr<uint8_t[]> NewImageBuffer();

// "<workFolder>/parameter.bin".
std::string ParameterFilePathFor(const std::string& workFolder);
// The mark beside a parameter file that says its block still waits for its
// restore, so that a later session does not replace it either
// ("parameter.bin" -> "parameter.pending").
std::string PendingMarkPathOf(const std::string& parameterFilePath);
