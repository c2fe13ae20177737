// The product's parameter block: read from target 01 into parameter.bin
// before target 01 is written, and written back after its check.
//
// Once target 01's area is accepted the target may erase its flash, and the
// file is then the only copy of the product's settings. So a backup is
// stored whole or not at all, its mark (what a restore needs) is on disk
// before the area is declared, and a block at risk is kept, never replaced
// or deleted with the work files, until it is back in the product.
#include <cstdio>
#include <string>

#include "link/serial_device_identity.h"
#include "package/package_loader.h"
#include "platform/durable_file.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"
#include "platform/file_system.h"

namespace {

// The line the run's result shows after "Update Failed!": the folder, the
// file and the system's reason. Both files are written before target 01's
// area is declared, so its flash is untouched.
std::string UnwritableFileDetail(const std::string& path, const std::string& reason)
{
    return FileProblemText(path, "cannot be written", reason) + "; nothing in the product was erased";
}

}  // namespace

std::string CUpdateController::ParameterWorkFolder() const
{
    // Without a loaded package (restore-parameters, discard-parameters) the
    // work folder is where a package would be unpacked.
    if (!state_.package.workFolder.empty()) return state_.package.workFolder;
    return WorkFolderFor(state_.automaticMode != 0, state_.stationFolder);
}

int CUpdateController::BackupParameters()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const std::string path = ParameterFilePathFor(ParameterWorkFolder());

    // A kept block is never read over; the run refuses before it gets here.
    KeptBlock kept;
    if (FindKeptBlock(ParameterWorkFolder(), kept)) return 0;

    std::unique_ptr<uint8_t[]> buffer = NewImageBuffer();
    if (!buffer) return 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t count = 0;
    if (!engine->ReadParameters(&first, &last, buffer.get(), &count)) return 0;
    if (count > MaxImageSize) return 0;
    state_.parameterAddress = first;
    state_.parameterEndAddress = last;

    std::string reason;
    if (!WriteDurableFile(path, buffer.get(), count, reason)) {
        state_.resultDetail = UnwritableFileDetail(path, reason);
        return 0;
    }
    state_.package.parameterFilePath = path;
    state_.parameterBlockStored = true;
    state_.parameterMarkWritten = false;
    state_.parameterBlockAtRisk = false;

    KeptBlockMark& mark = state_.parameterMark;
    mark = KeptBlockMark{};
    mark.startAddress = first;
    mark.endAddress = last;
    mark.size = count;
    mark.checksum = BlockChecksum(buffer.get(), count);
    const LinkKind kind = engine->Traits().kind;
    mark.link = LinkKindName(kind);
    mark.source = FrameChannelText(state_, kind);
    if (kind == LinkSerial) {
        // What the port leads to now, while it is open to this unit: a name
        // that later leads elsewhere must not take the block there.
        mark.device = SerialDeviceOf(FrameChannelAddress(state_, kind, 0));
        mark.identity = IdentifySerialDevice(mark.device);
        mark.identityRecorded = true;
    }
    mark.modelCode = state_.productModelCode;
    mark.infoSlots = state_.package.header.infoSlotCount;
    mark.connectBaud = state_.package.header.connectBaudIndex;
    mark.time = LocalTimeText();
    return 1;
}

int CUpdateController::WriteParameterMark()
{
    if (!state_.parameterBlockStored) return 0;
    const std::string markPath = PendingMarkPathOf(ParameterFilePathFor(ParameterWorkFolder()));
    std::string reason;
    if (!WriteKeptBlockMark(markPath, state_.parameterMark, &reason)) {
        state_.resultDetail = UnwritableFileDetail(markPath, reason);
        return 0;
    }
    state_.parameterMarkWritten = true;
    // Quit must leave the block alone from now on.
    state_.package.parameterFilePath.clear();
    return 1;
}

void CUpdateController::SettleParameterBlock(bool restored)
{
    if (!state_.parameterBlockStored) return;
    const std::string path = ParameterFilePathFor(ParameterWorkFolder());
    if (!restored && state_.parameterBlockAtRisk) {
        // The operator must learn where the product's settings are now.
        const std::string text = "Parameter block not restored, kept in " + path + ". " + KeptBlockWaysOut;
        ShowProgress(1, RunActivity::Note, text.c_str(), 0, 0);
    } else {
        // Back in the product, or never at risk: nothing is left behind.
        std::remove(path.c_str());
        if (state_.parameterMarkWritten) std::remove(PendingMarkPathOf(path).c_str());
    }
    state_.package.parameterFilePath.clear();
    state_.parameterBlockStored = false;
    state_.parameterMarkWritten = false;
    state_.parameterBlockAtRisk = false;
}

int CUpdateController::RestoreParameters()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    std::unique_ptr<uint8_t[]> buffer = NewImageBuffer();
    if (!buffer) return 0;
    uint32_t count = 0;
    if (!ReadParameterFile(buffer.get(), &count)) return 0;
    if (!engine->WriteParameters(state_.parameterAddress, state_.parameterEndAddress, buffer.get(), count)) return 0;
    SettleParameterBlock(true);
    return 1;
}

int CUpdateController::ReadParameterFile(uint8_t* buffer, uint32_t* count)
{
    *count = 0;
    const std::string path = ParameterFilePathFor(ParameterWorkFolder());
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return 0;
    const size_t got = std::fread(buffer, 1, MaxImageSize, file);
    // One byte more than the block can hold makes the file unusable.
    const bool tooLong = got == MaxImageSize && std::fgetc(file) != EOF;
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (tooLong || readError) return 0;
    *count = uint32_t(got);
    return 1;
}
