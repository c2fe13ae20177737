// The network module run: every selected row whose linkMask has the
// bootloader bit is written through the module's bootloader (command port
// 5001) and TFTP, after the frame targets of a network update run.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "package/image_check.h"
#include "report/error_codes.h"
#include "update/run_rules.h"
#include "update/update_controller.h"

namespace {

constexpr uint16_t CommandPort = 5001;

bool IsModuleImageKind(uint8_t imageKind)
{
    return imageKind == ImageKindBootloader || imageKind == ImageKindImageCne || imageKind == ImageKindImage;
}

enum RowState {
    RowLoadImage,           // 8, taken first
    RowOpenCommandPort,     // 0
    RowRebootToBootloader,  // 1
    RowReopenCommandPort,   // 2
    RowErase,               // 3
    RowChooseAnnouncement,  // 4
    RowAnnounceBootloader,  // 5
    RowAnnounceImageCne,    // 6
    RowAnnounceImage,       // 7
    RowOpenTftp,            // 9
    RowSendImage,           // 10
    RowWaitUpdateOk,        // 11
    RowDone,
    RowFailed,
};

// One row through the bootloader: 1 written, 0 failed (reported where the
// failure was found, or not at all for file, buffer and socket failures).
// The image is loaded and checked before the first command to the module: a
// module rebooted into its bootloader and erased for an image that cannot be
// sent is left without an application. The image buffer lives only as long
// as the row.
int UpdateNetworkRow(CUpdateController& controller, CTargetProtocol* engine, CTftpSession* session,
                     const TargetEntry& entry, const std::string& host, const std::string& fileName,
                     bool& bootloaderEntered)
{
    const uint8_t targetId = entry.targetId;
    std::unique_ptr<uint8_t[]> image;
    uint32_t imageSize = 0;

    RowState state = RowLoadImage;
    for (;;) {
        switch (state) {
        case RowLoadImage: {
            if (!IsModuleImageKind(entry.imageKind)) {
                state = RowFailed;
                break;
            }
            image.reset(new (std::nothrow) uint8_t[MaxImageSize]);
            if (!image) {
                state = RowFailed;
                break;
            }
            std::fill_n(image.get(), MaxImageSize, uint8_t(0xFF));
            uint32_t sum = 0;
            std::string changed;
            state = LoadImageAndCheck(entry, image.get(), &imageSize, &sum, &changed) ? RowOpenCommandPort : RowFailed;
            if (!changed.empty()) controller.ReportImageChanged(targetId, changed);
            break;
        }
        case RowOpenCommandPort:
            if (engine != nullptr) engine->Close();
            if (engine == nullptr || !engine->Open(TcpAddress(host, CommandPort))) {
                controller.ReportError(targetId, ErrPortOpen, StepConnect, 0);
                state = RowFailed;
            } else {
                state = RowRebootToBootloader;
            }
            break;
        case RowRebootToBootloader:
            if (engine->RebootToBootloader(targetId) != 0) {
                state = RowFailed;
            } else {
                bootloaderEntered = true;
                // The module may restart into its bootloader: connect anew.
                engine->Close();
                state = RowReopenCommandPort;
            }
            break;
        case RowReopenCommandPort:
            if (!engine->Open(TcpAddress(host, CommandPort))) {
                controller.ReportError(targetId, ErrPortOpen, StepSwitchTarget, 0);
                state = RowFailed;
            } else {
                state = RowErase;
            }
            break;
        case RowErase:
            // A bootloader image does not need the image area erased.
            if (entry.imageKind == ImageKindImageCne || entry.imageKind == ImageKindImage) {
                state = engine->EraseImage(targetId) == 0 ? RowChooseAnnouncement : RowFailed;
            } else {
                state = RowChooseAnnouncement;
            }
            break;
        case RowChooseAnnouncement:
            switch (entry.imageKind) {
            case ImageKindBootloader: state = RowAnnounceBootloader; break;
            case ImageKindImageCne: state = RowAnnounceImageCne; break;
            case ImageKindImage: state = RowAnnounceImage; break;
            default: state = RowFailed; break;
            }
            break;
        case RowAnnounceBootloader: state = engine->UpdateBootloader(targetId) == 0 ? RowOpenTftp : RowFailed; break;
        case RowAnnounceImageCne: state = engine->UpdateImageCne(targetId) == 0 ? RowOpenTftp : RowFailed; break;
        case RowAnnounceImage: state = engine->UpdateImage(targetId) == 0 ? RowOpenTftp : RowFailed; break;
        case RowOpenTftp: state = session->Open(host) ? RowSendImage : RowFailed; break;
        case RowSendImage:
            if (!session->SendFile(targetId, entry.imageKind, fileName, image.get(), imageSize)) {
                state = RowFailed;
            } else {
                session->Close();
                state = RowWaitUpdateOk;
            }
            break;
        case RowWaitUpdateOk: state = engine->WaitUpdateOk(targetId) ? RowDone : RowFailed; break;
        case RowDone: return 1;
        case RowFailed:
        default: return 0;
        }
    }
}

}  // namespace

int CUpdateController::UpdateNetworkModule()
{
    hooks_.TakeControls();
    state_.ipOctets = state_.ipAddress;
    const std::string host = HostText(state_.ipOctets);

    tftpSession_ = CreateTftpSession();
    tftpSession_->SetOwner(this);

    int result = 1;
    bool bootloaderEntered = false;
    uint8_t lastTargetId = 0;
    for (int row = 0; row < MaxTargets; ++row) {
        const TargetEntry& entry = state_.package.targets[size_t(row)];
        if (!RowTakenOnLink(state_, row, LinkMaskBootloader)) continue;

        ++state_.targetsDone;
        lastTargetId = entry.targetId;
        const std::string fileName = NetworkImageFileName(entry);

        if (state_.skipSameVersion && IsSameVersion(row)) {
            ShowProgress(entry.targetId, RunActivity::Passing, "Pass update. (The same version.)", 0, 0);
            WaitSeconds(PauseSameVersion);
            continue;
        }
        if (!UpdateNetworkRow(*this, networkEngine_.get(), tftpSession_.get(), entry, host, fileName,
                              bootloaderEntered)) {
            result = 0;
            break;
        }
    }

    // After a failure the module stays in its bootloader.
    if (bootloaderEntered && result == 1) {
        // A module that does not come back is not a failure of the run.
        if (networkEngine_ && networkEngine_->RebootToApplication(lastTargetId) == 0)
            networkEngine_->Close();
        else if (!StopRequested())
            ReportRunWarning(ModuleRebootWarning);
        WaitSeconds(PauseAfterModuleReboot);
    }

    tftpSession_.reset();
    return result;
}
