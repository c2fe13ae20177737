// Placeholders until the protocol engine lands: every command fails.
#include "protocol/target_protocol.h"

// Gives the engine's methods bodies that return at once with the failure value of their own
// convention, without touching the link. Operations that answer 1 or 0 return 0, and those that
// answer 0 or an error code return a non-zero code, so callers take their failure path either way.
// Only the small-block test, the frame sum, the target error lookup and the owner forwarders do
// real work.
bool IsSmallBlockTarget(uint8_t targetId) { return targetId == 3 || targetId == 4 || targetId == 5 || targetId == 7; }
// No link is created here, so link_ stays empty.
CTargetProtocol::CTargetProtocol(EngineVariant variant, IClock& clock) : variant_(variant), clock_(clock) {}
// The engine takes over the given link and destroys it with itself.
CTargetProtocol::CTargetProtocol(EngineVariant variant, std::unique_ptr<ITargetLink> link, IClock& clock)
    : variant_(variant), clock_(clock), link_(std::move(link)) {}
CTargetProtocol::~CTargetProtocol() = default;
// The owner is not told of a reason; the caller sees only the 0.
int CTargetProtocol::Open(uint8_t, uint8_t) { return 0; }
int CTargetProtocol::Open(const std::string&, uint16_t) { return 0; }
int CTargetProtocol::Close() { return 0; }
int CTargetProtocol::SendAck(uint8_t) { return 0; }
int CTargetProtocol::SendNak(uint8_t) { return 0; }
// The time-out comes back at once, without waiting timeoutSeconds, so a caller that loops on it
// does not pause.
FrameResult CTargetProtocol::ReceiveFrame(uint8_t, uint32_t) { return RxTimeout; }
FrameResult CTargetProtocol::ReceiveInfoFrame(uint8_t, uint32_t, uint32_t) { return RxTimeout; }
// The sum is not cut to a byte here: 0xAA, 0x58 and 0x02 give 0x104, of which a one-byte checksum
// keeps 0x04. A count of zero or less gives 0.
uint32_t CTargetProtocol::FrameSum(const uint8_t* bytes, int count) { uint32_t s = 0; for (int i = 0; i < count; ++i) s += bytes[i]; return s; }
// Byte 3 counts as an error code only in an 'E' frame, so 0 can also mean that the last frame was
// no error frame.
uint8_t CTargetProtocol::LastTargetError() const { return receiveBuffer_[1] == 'E' ? receiveBuffer_[3] : 0; }
// Without an owner the call does nothing, as in the two forwarders below.
void CTargetProtocol::ShowProgress(uint8_t t, const char* x, int b, int p) { if (owner_) owner_->ShowProgress(t, x, b, p); }
void CTargetProtocol::ReportError(int t, int e, int s, int p) { if (owner_) owner_->ReportError(t, e, s, p); }
void CTargetProtocol::PumpMessages() { if (owner_) owner_->PumpMessages(); }
// Zero would mean success here, so the failure has to be a non-zero code.
int CTargetProtocol::SwitchTarget(uint8_t, uint8_t, uint8_t) { return 0xE0; }
int CTargetProtocol::ConnectTarget(uint8_t, uint32_t) { return 0; }
int CTargetProtocol::ChangeBaudRate(uint8_t, uint8_t) { return 0; }
int CTargetProtocol::RequestInfo(uint8_t, uint32_t, uint32_t, uint32_t) { return 0; }
// All fields are zero, the same result as for a frame that cannot be decoded.
TargetInfo CTargetProtocol::ParseInfo(uint32_t) const { return {}; }
int CTargetProtocol::DeclareArea(uint8_t, uint8_t, uint16_t, uint32_t, uint32_t) { return 0xE0; }
int CTargetProtocol::RequestUpload(uint8_t, uint8_t, uint32_t, uint32_t) { return 0xE0; }
// It neither sleeps nor pumps messages.
void CTargetProtocol::PauseSeconds(uint8_t) {}
int CTargetProtocol::SendText(const char*) { return 0; }
int CTargetProtocol::WaitForLine(const char*, uint32_t) { return 0xE3; }
int CTargetProtocol::SendRebootUpdate() { return 0xE3; }
int CTargetProtocol::SendVersionInquiry() { return 0xE3; }
int CTargetProtocol::SendRebootNormal() { return 0xE3; }
int CTargetProtocol::SendRebootInit() { return 0xE3; }
int CTargetProtocol::RebootToUpdateMode() { return 0; }
int CTargetProtocol::InquireVersions() { return 0; }
int CTargetProtocol::ParseVersionAnswer() { return 0; }
int CTargetProtocol::WriteImage(uint8_t, uint16_t, uint32_t, uint32_t, const uint8_t*, uint32_t) { return 0; }
int CTargetProtocol::WriteParameters(uint32_t, uint32_t, const uint8_t*, uint32_t) { return 0; }
// The output pointers are left untouched, so the caller must check the result before using the
// addresses, buffer or count.
int CTargetProtocol::ReadParameters(uint32_t*, uint32_t*, uint8_t*, uint32_t*) { return 0; }
int CTargetProtocol::ReadBack(uint8_t, uint32_t, uint32_t, uint8_t*, uint32_t*) { return 0; }
int CTargetProtocol::SendProgramBlocks(uint8_t, uint32_t, uint32_t, const uint8_t*, uint32_t) { return 0xE0; }
int CTargetProtocol::SendDataBlocks(uint8_t, uint32_t, uint32_t, const uint8_t*, uint32_t) { return 0xE0; }
DataFrameInfo CTargetProtocol::DataFrameHeader() const { return {}; }
int CTargetProtocol::StoreDataFrame(uint8_t*, uint32_t*) { return 0; }
// In this method's own numbering 4 is a time-out, not one of the error codes used around it.
int CTargetProtocol::WaitForText(const char*, uint32_t) { return 4; }
int CTargetProtocol::RebootToApplication(uint8_t) { return 0xE3; }
int CTargetProtocol::RebootToBootloader(uint8_t) { return 0xE3; }
int CTargetProtocol::UpdateBootloader(uint8_t) { return 0xE3; }
int CTargetProtocol::UpdateImage(uint8_t) { return 0xE3; }
int CTargetProtocol::UpdateImageCne(uint8_t) { return 0xE3; }
int CTargetProtocol::EraseImage(uint8_t) { return 0xE3; }
// Back to the 1 or 0 convention: this 0 is a failure, while in the bootloader commands above 0
// would be success.
int CTargetProtocol::WaitUpdateOk(uint8_t) { return 0; }
