// Placeholders until the network module run and the TFTP client land.
#include "update/tftp_session.h"
#include "update/update_controller.h"

// The full type has to be known before the CTftpSession constructors and destructor below, because
// the unique_ptr that owns a socket cannot delete an incomplete type.
class IDatagramSocket {
public:
    // Virtual, so deleting a derived socket through a pointer to this class runs the derived
    // destructor.
    virtual ~IDatagramSocket() = default;
};

int CUpdateController::UpdateNetworkModule() { return 0; }

CTftpSession::CTftpSession(IClock& clock) : clock_(clock) {}
CTftpSession::CTftpSession(std::unique_ptr<IDatagramSocket> socket, IClock& clock)
    : clock_(clock), socket_(std::move(socket)) {}
CTftpSession::~CTftpSession() = default;
int CTftpSession::Open(const std::string&) { return 0; }
int CTftpSession::SendFile(uint8_t, uint8_t, const std::string&, const uint8_t*, uint32_t) { return 0; }
void CTftpSession::Close() {}
int CTftpSession::SendWriteRequest(uint8_t, uint8_t, const std::string&) { return 0xE0; }
int CTftpSession::SendData(uint8_t, uint8_t, const uint8_t*, uint32_t) { return 0xE0; }
int CTftpSession::AwaitReply(uint16_t) { return 3; }
int CTftpSession::SendErrorPacket(uint16_t) { return 0; }
