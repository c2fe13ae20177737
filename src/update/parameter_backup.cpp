// The product's parameter block: read from target 01 into parameter.bin
// before target 01 is written, and written back after its check.
//
// Once target 01 has been written the file is the only copy of the
// product's settings. So a backup is stored whole or not at all, and a
// stored block is kept (never replaced, never deleted with the work files)
// until its restore has succeeded; a mark file beside it carries that to
// later sessions.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

bool FileExists(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// Writes all bytes and makes sure they reached the disk; a failed or short
// write, flush, sync or close removes what was written.
bool StoreFile(const std::string& path, const uint8_t* bytes, uint32_t count)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes, 1, count, file) == count;
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace

int CUpdateController::BackupParameters()
{
    CTargetProtocol* engine = Engine();
    if (!engine) return 0;
    const std::string path = ParameterFilePathFor(state_.package.workFolder);
    const std::string mark = PendingMarkPathOf(path);

    // A block of an earlier session that never went back to the product.
    if (!state_.parameterRestorePending && FileExists(mark)) {
        state_.parameterRestorePending = true;
        state_.pendingParameterPath = path;
    }
    if (state_.parameterRestorePending) {
        ShowProgress(1, "Backup refused: the last parameter block was not restored.", 0, 0);
        return 0;
    }

    std::unique_ptr<uint8_t[]> buffer = NewImageBuffer();
    if (!buffer) return 0;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t count = 0;
    if (!engine->ReadParameters(&first, &last, buffer.get(), &count)) return 0;
    if (count > MaxImageSize) return 0;
    state_.parameterAddress = first;
    state_.parameterEndAddress = last;

    if (!StoreFile(path, buffer.get(), count)) return 0;
    if (!StoreFile(mark, reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()))) {
        std::remove(path.c_str());
        return 0;
    }
    state_.parameterRestorePending = true;
    state_.pendingParameterPath = path;
    // Empty while the restore is pending, so that DeleteWorkFiles keeps it.
    state_.package.parameterFilePath.clear();
    return 1;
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

    // Back in the product: the file is an ordinary work file again.
    if (state_.parameterRestorePending) {
        std::remove(PendingMarkPathOf(state_.pendingParameterPath).c_str());
        state_.package.parameterFilePath = state_.pendingParameterPath;
        state_.pendingParameterPath.clear();
        state_.parameterRestorePending = false;
    }
    return 1;
}

int CUpdateController::ReadParameterFile(uint8_t* buffer, uint32_t* count)
{
    *count = 0;
    const std::string& path = state_.parameterRestorePending ? state_.pendingParameterPath : state_.package.parameterFilePath;
    std::FILE* file = std::fopen(path.c_str(), "rb");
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
