// The product's versions on request: "VI?" on the text channel and nothing
// else, so the product is neither rebooted nor put into update mode.
#include <string>

#include "link/serial_device_identity.h"
#include "protocol/answer_timeouts.h"
#include "report/error_codes.h"
#include "update/product_versions.h"
#include "update/run_rules.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

// "RS-232C COM1 (/dev/ttyS0)", "Ethernet 192.168.0.20:23".
std::string TextChannelText(const ControllerState& state, LinkKind kind)
{
    // The text names the endpoint as the operator knows it. A serial port's device follows in
    // brackets only where it differs from the port name, so a port that resolves to itself is not
    // shown twice.
    const std::string link = LinkDisplayName(kind);
    if (kind != LinkSerial) return link + " " + HostText(state.ipOctets) + ":" + std::to_string(TextCommandPort);
    const std::string port = FrameChannelText(state, kind);
    const std::string device = SerialDeviceOf(TextChannelAddress(state, kind));
    return link + " " + (device == port ? port : port + " (" + device + ")");
}

}  // namespace

// Returns 1 only when an answer arrived and parsed. An unsupported link type returns before an
// engine is made, with the rows empty; later failures pass through the common clean-up below.
int CUpdateController::InquireProductVersions(ProductVersions& result)
{
    result = ProductVersions{};
    TakeLinkControls(*this);
    if (state_.linkType != LinkRS232C && state_.linkType != LinkEthernet) {
        result.failure = "the package allows neither RS-232C nor Ethernet";
        return 0;
    }
    const LinkKind kind = LinkKindOf(state_.linkType);
    result.link = TextChannelText(state_, kind);

    CTargetProtocol* engine = StartEngine(kind);
    hooks_.DisableAllControls();
    ShowProgress(0, RunActivity::RequestVersion, "Request Version...", 0, 0);
    // The chain stops at the first step that fails, so exactly one reason is stored. It has to be
    // taken here, while the engine still holds its link error and received bytes.
    if (!engine) {
        result.failure = "no link could be made";
    } else if (!engine->Open(TextChannelAddress(state_, kind))) {
        result.failure = engine->LinkError();
        if (result.failure.empty()) result.failure = "the link would not open";
    } else if (!engine->InquireVersions()) {
        // A stop request also ends the inquiry without an answer, so it is tested first and is not
        // reported as a silent product.
        result.failure = StopRequested() ? "the inquiry was interrupted"
                                         : "no answer to \"VI?\" within " +
                                               std::to_string(4 * TextAnswerTimeout) + " s (four tries)";
    } else if (!engine->ParseVersionAnswer()) {
        result.failure = "its answer does not parse: \"" + ShownAnswerLine(*engine) + "\"";
    } else {
        result.answered = true;
    }
    if (engine) engine->Close();
    // After a failure the package's rows are still listed, with their match left at Unknown. This
    // must precede ReleaseEngine, because the version table is read through the engine.
    result.rows = CompareProductVersions(state_.package, result.answered ? &engine->Versions() : nullptr, kind);
    hooks_.CloseStatusWindow();
    hooks_.UpdateControlStates();
    ReleaseEngine(kind);
    return result.answered ? 1 : 0;
}
