// What a kept parameter block means for the commands: every update run is
// refused while it lies in the work folder, and two commands end it: write
// it back to the product, or move it aside (never delete it).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "package/package_loader.h"
#include "report/error_codes.h"
#include "update/sequence_support.h"
#include "update/update_controller.h"

namespace {

// The kept block's bytes, checked against its mark; "" or why they do not fit.
std::string CheckBlockFile(const KeptBlock& kept, uint8_t* buffer, uint32_t* count)
{
    *count = 0;
    // Binary mode, because the size and the checksum are taken over the exact bytes on disk.
    std::FILE* file = std::fopen(kept.blockPath.c_str(), "rb");
    if (!file) return "it cannot be opened: " + std::string(std::strerror(errno));
    const size_t got = std::fread(buffer, 1, MaxImageSize, file);
    // A block of exactly MaxImageSize bytes is allowed. The buffer cannot tell it from a longer
    // file, so one more character is asked for, and only a file that still has one is too long.
    const bool tooLong = got == MaxImageSize && std::fgetc(file) != EOF;
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    // A read error comes before the size test: it also shortens the count, and would otherwise be
    // told as a wrong size.
    if (readError) return "it cannot be read";
    if (tooLong) return "it is longer than a parameter block can be";
    if (got != kept.mark.size)
        return "it holds " + std::to_string(got) + " bytes, its mark says " + std::to_string(kept.mark.size);
    if (BlockChecksum(buffer, uint32_t(got)) != kept.mark.checksum) return "its CRC-32 differs from its mark's";
    *count = uint32_t(got);
    return std::string();
}

}  // namespace

std::string CUpdateController::KeptBlockRefusal(std::vector<std::string>* passedOver) const
{
    KeptBlock kept;
    if (FindKeptBlock(ParameterWorkFolder(), kept))
        return "Update refused: a parameter block of the product was never written back. It is kept in " +
               KeptBlockSummary(kept) + ". " + KeptBlockWaysOut;
    if (!state_.automaticMode) return std::string();
    // A station would erase the settings of a product whose block another
    // work folder of this installation keeps (an interactive run's, another
    // station's): it looks at every one of them for its address. Only this
    // user's blocks that name the address count: another user's folder, or a
    // mark that says nothing, must not stop every station of the line.
    const std::string host = HostText(state_.ipOctets);
    for (const std::string& folder : ProgramWorkFolders()) {
        if (folder == ParameterWorkFolder() || !FindKeptBlock(folder, kept)) continue;
        const bool thisProduct = kept.markParsed && kept.mark.link == LinkKindName(LinkTcp) &&
                                 kept.mark.source.substr(0, kept.mark.source.find(':')) == host;
        if (!kept.otherOwner.empty()) {
            if (passedOver && (thisProduct || !kept.markParsed))
                passedOver->push_back("Passed over: a parameter block kept in " + KeptBlockSummary(kept) +
                                      ", whose mark belongs to " + kept.otherOwner + ", not to this user.");
            continue;
        }
        if (!kept.markParsed) {
            if (passedOver)
                passedOver->push_back("Passed over: a parameter block kept in " + KeptBlockSummary(kept) +
                                      "; its mark does not say which product it is of, so it stops only the runs "
                                      "of its own work folder.");
            continue;
        }
        if (thisProduct)
            return "Update refused: a parameter block of the product at " + host +
                   " was never written back. It is kept in " + KeptBlockSummary(kept) + ". " + KeptBlockWaysOut;
    }
    return std::string();
}

void CUpdateController::SayWhereTheBlockIsKept()
{
    // The run was not refused, so a block kept now is one it read itself.
    KeptBlock kept;
    if (!FindKeptBlock(ParameterWorkFolder(), kept)) return;
    if (!state_.resultDetail.empty()) state_.resultDetail += "\n";
    state_.resultDetail += "The product's settings are kept in " + KeptBlockSummary(kept) + ". " + KeptBlockWaysOut;
}

int CUpdateController::RefuseForKeptBlock()
{
    std::vector<std::string> passedOver;
    const std::string text = KeptBlockRefusal(&passedOver);
    for (const std::string& note : passedOver) ReportRunWarning(note.c_str());
    if (text.empty()) return 0;
    ReportRunProblem(text.c_str());
    return 1;
}

// An empty text has three meanings: no block is kept, its mark does not parse, or the chosen link
// is the one it was read over. It is therefore no promise that a restore will work.
std::string CUpdateController::KeptBlockElsewhere() const
{
    KeptBlock kept;
    if (!FindKeptBlock(ParameterWorkFolder(), kept) || !kept.markParsed) return std::string();
    // The :: picks the free function; the bare name would find this method, which takes no
    // arguments.
    return ::KeptBlockElsewhere(kept.mark, state_);
}

int CUpdateController::RestoreKeptParameters(bool toAnotherLink)
{
    KeptBlock kept;
    const std::string folder = ParameterWorkFolder();
    if (!FindKeptBlock(folder, kept)) {
        ShowInfoMessage(("No parameter block is kept in " + folder + ": nothing to restore.").c_str());
        return 1;
    }
    if (!kept.markParsed) {
        ShowErrorMessage(("The parameter block is not restored: its mark " + kept.markPath + " does not parse (" +
                          kept.markError +
                          "), so where it goes is not known. Move it aside with "
                          "\"kestrune-cli discard-parameters\" (the window: Move aside).")
                             .c_str());
        return 0;
    }
    std::unique_ptr<uint8_t[]> block = NewImageBuffer();
    std::unique_ptr<uint8_t[]> readBack = NewImageBuffer();
    if (!block || !readBack) return 0;
    uint32_t count = 0;
    const std::string unfit = CheckBlockFile(kept, block.get(), &count);
    if (!unfit.empty()) {
        ShowErrorMessage(("The parameter block " + kept.blockPath + " is not restored: " + unfit + ".").c_str());
        return 0;
    }
    if (state_.linkType != LinkRS232C && state_.linkType != LinkEthernet) return 0;
    // A mark of an earlier version: its port can only be compared by name.
    const std::string identityNote = KeptBlockIdentityNote(kept.mark);
    if (!identityNote.empty()) ShowProgress(0, RunActivity::Note, identityNote.c_str(), 0, 0);
    // Another unit of the same model would take the block as its own.
    const std::string elsewhere = ::KeptBlockElsewhere(kept.mark, state_);
    if (!elsewhere.empty() && !toAnotherLink) {
        ShowErrorMessage(("The parameter block is not restored: " + elsewhere +
                          ". The product gives no serial number, so the link and address the block was read from "
                          "are all that tell its unit from another of the same model. Restore it over " +
                          KeptBlockOriginText(kept.mark) +
                          "; or, only if this is the same unit, give --to-another-link (the window asks). It stays "
                          "kept in " +
                          kept.blockPath + ".")
                             .c_str());
        return 0;
    }

    const LinkKind kind = LinkKindOf(state_.linkType);
    CTargetProtocol* engine = StartEngine(kind);
    hooks_.DisableAllControls();

    // The product may have been switched off meanwhile: it is brought into
    // update mode as a run would, without the version inquiry.
    const bool skipSame = state_.skipSameVersion;
    state_.skipSameVersion = false;
    // Without a package the mark says how the product answers 'I'.
    const bool packageLoaded = !state_.packageKeyText.empty();
    PackageHeader& header = state_.package.header;
    const uint8_t slots = header.infoSlotCount;
    const uint8_t connectBaud = header.connectBaudIndex;
    if (!packageLoaded) {
        header.infoSlotCount = uint8_t(kept.mark.infoSlots);
        header.connectBaudIndex = uint8_t(kept.mark.connectBaud);
    }
    const bool connected = engine && PrepareUpdateMode() && ConnectMainTarget() && ReadProductInfo();
    header.infoSlotCount = slots;
    header.connectBaudIndex = connectBaud;
    state_.skipSameVersion = skipSame;

    int result = 0;
    std::string failure;
    if (StopRequested()) {
        failure = "the restore was interrupted";
    } else if (!connected) {
        ReportResult(ResultCommError);
    } else if (state_.productModelCode != kept.mark.modelCode) {
        failure = "the product's model code is M" + state_.productModelCode + ", the block was read from model M" +
                  kept.mark.modelCode + "; it belongs to another product";
    } else if (!engine->WriteParameters(kept.mark.startAddress, kept.mark.endAddress, block.get(), count)) {
        failure = "the product did not take it";
    } else {
        // Read back and compared: only a block known to be in the product is let go.
        uint32_t first = 0, last = 0, got = 0;
        if (!engine->ReadParameters(&first, &last, readBack.get(), &got))
            failure = "it could not be read back";
        else if (first != kept.mark.startAddress || got != count ||
                 std::memcmp(block.get(), readBack.get(), count) != 0)
            failure = "the product holds other bytes after the write";
        else
            result = 1;
    }

    if (result) {
        std::remove(kept.blockPath.c_str());
        std::remove(kept.markPath.c_str());
        char text[256];
        std::snprintf(text, sizeof text,
                      "The parameter block is back in the product (%u bytes at 0x%08X-0x%08X). The product is still "
                      "in update mode: run the update again, or switch it off and on.",
                      unsigned(count), unsigned(kept.mark.startAddress), unsigned(kept.mark.endAddress));
        ShowInfoMessage(text);
    } else if (!failure.empty()) {
        ShowErrorMessage(
            ("The parameter block is not restored: " + failure + ". It stays kept in " + kept.blockPath + ".").c_str());
    }
    hooks_.CloseStatusWindow();
    hooks_.UpdateControlStates();
    ReleaseEngine(kind);
    return result;
}

// Needs neither a product nor a mark that parses, which makes it the way out when a restore cannot
// tell where the block goes. Returns 1 also when nothing is kept.
int CUpdateController::DiscardKeptParameters()
{
    namespace fs = std::filesystem;
    KeptBlock kept;
    const std::string folder = ParameterWorkFolder();
    if (!FindKeptBlock(folder, kept)) {
        ShowInfoMessage(("No parameter block is kept in " + folder + ": nothing to move aside.").c_str());
        return 1;
    }
    std::error_code error;
    // Kept lies beside the work folder: /a/work gives /a/Kept.
    fs::path parent = fs::path(folder).parent_path();
    const fs::path keptRoot = parent / "Kept";
    // The result is not looked at: an existing Kept is normal, and if it could not be made, the
    // loop below fails to make a folder in it.
    fs::create_directory(keptRoot, error);
    // A second discard within the same second gets a folder of its own.
    const std::string stamp = LocalTimeFolderName();
    fs::path target;
    for (int n = 1; n < 100; ++n) {
        target = keptRoot / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
        // True only for a newly made folder, so an earlier discard is never mixed with this one.
        // The names tried are the stamp, then stamp-2 up to stamp-99.
        if (fs::create_directory(target, error)) break;
        // An empty target after the loop means that no name worked.
        target.clear();
    }
    if (target.empty()) {
        ShowErrorMessage(
            ("The parameter block is not moved: no folder can be made in " + keptRoot.string() + ".").c_str());
        return 0;
    }
    // The block first: until its mark has moved too, updates stay refused.
    if (fs::exists(kept.blockPath, error)) {
        // Skipped when the block is gone, so a discard whose second move failed can be repeated
        // and then moves the mark alone.
        fs::rename(kept.blockPath, target / fs::path(kept.blockPath).filename(), error);
        if (error) {
            ShowErrorMessage(("The parameter block is not moved: " + kept.blockPath + " -> " + target.string() + ": " +
                              error.message() + ".")
                                 .c_str());
            return 0;
        }
    }
    fs::rename(kept.markPath, target / fs::path(kept.markPath).filename(), error);
    if (error) {
        ShowErrorMessage(("The mark of the parameter block is not moved: " + kept.markPath + " -> " + target.string() +
                          ": " + error.message() + ".")
                             .c_str());
        // The block has moved by now but its mark has not, so updates are still refused until
        // another discard succeeds.
        return 0;
    }
    ShowInfoMessage(("The kept parameter block and its mark were moved to " + target.string() +
                     ". Updates run again; the product's settings are not written back.")
                        .c_str());
    hooks_.UpdateControlStates();
    return 1;
}
