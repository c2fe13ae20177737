/*
 * Loads a package as a small state machine: work folder, open, signature and key, header, images,
 * and last the check of the bytes read. A step either names the next state or sets an error, which
 * ends the loop. With trusted keys the stream is wrapped before the header is read, so header and
 * images pass through the signature check. Its verdict comes after the images are on disk, so a
 * bad one has to delete them again.
 */
#include "package/package_loader.h"

#include "platform/regular_file.h"

namespace {

// The numbers are not the running order: LoadCheckSignature is 5 and LoadCheckBytes 6, yet both
// run before LoadDone, 4. The loop therefore tests for inequality with LoadDone.
enum LoadState {
    LoadCreateWorkFolder = 0,
    LoadOpenPackage = 1,
    LoadReadHeader = 2,
    LoadExtractImages = 3,
    LoadDone = 4,
    LoadCheckSignature,  // after the open: signature file and key
    LoadCheckBytes,      // after the images: the bytes read against the signature
};

// Also used for signature refusals, which show the open message with their reason below it.
constexpr int OpenError = 1;

// LoadPackage's own error codes, E0 to E3, and their messages.
const char* LoadErrorMessage(int code)
{
    switch (code) {
    case 0: return "Processing error of create work directory!";
    case 1: return "Processing error of open update file!";
    case 2: return "Processing error of file header reading!";
    default: return "Processing error of firmware data reading!";
    }
}

// A folder opens like a file but reads as nothing, and a FIFO would hold the
// open for ever: only a regular file is opened. On failure problem names the
// file and the reason.
std::FILE* OpenPackageFile(const std::string& path, std::string& problem)
{
    std::string reason;
    std::FILE* file = OpenRegularFile(path, reason);
    if (!file) problem = path + ": " + (reason == "is a folder" ? "is a folder, not a package file" : reason);
    return file;
}

// A refused package leaves nothing behind that an update could send.
void DeleteUnpackedImages(PackageData& data)
{
    for (TargetEntry& row : data.targets) {
        if (!row.imagePath.empty()) std::remove(row.imagePath.c_str());
        // Cleared so that the row no longer names an image and a second deletion does nothing.
        row.imagePath.clear();
    }
}

std::string RefusalDetail(const std::string& packagePath, const std::string& reason)
{
    return "Signature check of " + packagePath + ": " + reason;
}

}  // namespace

std::string SignatureOffText(const std::string& trustedKeysFolder)
{
    return "Signature check off: no trusted keys in " + trustedKeysFolder + ", packages are not verified.";
}

int LoadPackage(const std::string& packagePath, bool automaticMode, const std::string& stationFolder, PackageData& data,
                ILoaderOwner& owner, const SignaturePolicy& policy)
{
    std::FILE* file = nullptr;
    // -1 means no error so far; 0 to 3 ends the loop and picks the message.
    int error = -1;
    std::string problem;  // what the system said, shown after the message
    int state = LoadCreateWorkFolder;
    CSignatureCheck signatureCheck(policy);
    bool checking = false;
    // Cleared first, because a refusal left from an earlier load would be appended to this load's
    // message at the end.
    data.signature = PackageSignatureInfo{};
    while (state != LoadDone && error < 0) {
        switch (state) {
        case LoadCreateWorkFolder:
            owner.OnRunEvent(StatusEvent(0, RunActivity::Loading, "Loading of update file..."));
            if (CreateWorkFolder(automaticMode, stationFolder, data, problem))
                state = LoadOpenPackage;
            else
                error = 0;
            break;
        case LoadOpenPackage:
            file = OpenPackageFile(packagePath, problem);
            if (file)
                state = LoadCheckSignature;
            else
                error = OpenError;
            break;
        case LoadCheckSignature:
            switch (signatureCheck.Begin(packagePath)) {
            case SignatureOff:
                if (policy.sayWhenOff)
                    owner.OnRunEvent(StatusEvent(0, RunActivity::Note, SignatureOffText(signatureCheck.Folder())));
                // checking stays false here, so the images lead straight to LoadDone and verified
                // remains false.
                state = LoadReadHeader;
                break;
            case SignatureReady:
                // From here on the loader reads through the check, byte for byte.
                file = signatureCheck.Wrap(file);
                // Wrap has taken over the old stream and closes it on failure, so file is now the
                // new stream or null and is not closed twice below.
                checking = true;
                if (file)
                    state = LoadReadHeader;
                else
                    error = OpenError;
                break;
            default:
                data.signature.refusal = RefusalDetail(packagePath, signatureCheck.Reason());
                error = OpenError;
                break;
            }
            break;
        case LoadReadHeader:
            if (ReadPackageHeader(file, data, owner))
                state = LoadExtractImages;
            else
                error = 2;
            break;
        case LoadExtractImages:
            if (ExtractImages(file, data, owner))
                state = checking ? LoadCheckBytes : LoadDone;
            else
                error = 3;
            break;
        case LoadCheckBytes:
            // Finish also reads what follows the last image, so appended bytes count in the
            // verdict too.
            if (signatureCheck.Finish(file)) {
                data.signature.verified = true;
                data.signature.keyId = KeyIdText(signatureCheck.Signature().keyId);
                data.signature.trustedComment = signatureCheck.Signature().trustedComment;
                state = LoadDone;
            } else {
                DeleteUnpackedImages(data);
                data.signature.refusal = RefusalDetail(packagePath, signatureCheck.Reason());
                error = OpenError;
            }
            break;
        default: error = 3; break;
        }
    }
    if (error >= 0) {
        std::string message = LoadErrorMessage(error);
        // A folder given as the package shows the open message, then on a new line its path and
        // "is a folder, not a package file".
        if (!problem.empty()) message += "\n" + problem;
        if (!data.signature.refusal.empty()) message += "\n" + data.signature.refusal;
        owner.OnRunEvent(AlertEvent(message, true));
    }
    if (file) std::fclose(file);
    owner.CloseStatusWindow();
    return error < 0 ? 1 : 0;
}
