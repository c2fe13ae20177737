// Small helpers shared by the update sequences. Results: 1 success, 0 failure.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "update/controller_state.h"

class CUpdateController;
class CTargetProtocol;

// Takes the control values into the state; the IP address control's four
// bytes become ipOctets, as every Ethernet operation expects.
void TakeLinkControls(CUpdateController& controller);

// Opens the serial engine on the operator's port at a baud index: COMn, or
// the device of a Port list entry past COM8. 1/0.
[[nodiscard]] int OpenComPort(CTargetProtocol& engine, const ControllerState& state, uint8_t baudIndex);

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
