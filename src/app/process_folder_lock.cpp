// One process per work folder. Two processes on one folder would share the
// unpacked images: the Quit of one deletes what the other is writing.
#include <cerrno>

#include "app/updater_dlg.h"
#include "package/package_loader.h"
#include "platform/file_system.h"
#include "platform/process_identity.h"
#include "report/result_texts.h"

namespace {

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("/\\") + 1); }

std::string FolderInUseText(bool station, const std::string& folder, int holder)
{
    std::string text = station ? "The station folder " : "The work folder ";
    text += folder + " is in use by ";
    if (holder <= 0) return text + "another process; nothing was started.";
    text += "process " + std::to_string(holder);
    const std::string command = ProcessCommandLine(holder);
    if (!command.empty()) text += " (" + command + ")";
    // A program of this installation beside it: the folder is shared on
    // purpose, and the other run must simply end first.
    const std::string holderProgram = ProcessExecutable(holder);
    if (!holderProgram.empty() && FolderOf(holderProgram) == FolderOf(ProcessExecutable(CurrentProcessId())))
        return text + ", a run of this installation; nothing was started. Wait for it to end, then start again.";
    return text +
           "; nothing was started. Each installation needs folders of its own: "
           "set $KESTRUNE_HOME to separate them.";
}

std::string FolderUnlockableText(bool station, const std::string& folder, const std::string& problem)
{
    return std::string(station ? "The station folder " : "The work folder ") + folder +
           " cannot be locked against a second process; nothing was started. " + problem + ".";
}

}  // namespace

std::string CUpdaterDlg::ProcessFolder() const
{
    return state_.automaticMode ? state_.stationFolder : WorkFolderFor(false, std::string());
}

int CUpdaterDlg::LockProcessFolder()
{
    const std::string folder = ProcessFolder();
    const bool station = state_.automaticMode != 0;
    // The work folder is made here already so that the lock can live in it; a
    // station folder is never made (without it the run fails on its own).
    if (!station) (void)MakeFolder(folder);
    std::string text;
    switch (folderLock_.Lock(folder, clock_)) {
    case FolderLockOutcome::Taken:
    case FolderLockOutcome::Unwritable: return 1;  // the run then fails on the folder by itself
    case FolderLockOutcome::Held: text = FolderInUseText(station, folder, folderLock_.HolderPid()); break;
    case FolderLockOutcome::Unavailable: text = FolderUnlockableText(station, folder, folderLock_.Problem()); break;
    }
    recorder_.Refuse(station                        ? StationArgument()
                     : options_.commandName.empty() ? std::string("window")
                                                    : options_.commandName,
                     text, controller_);
    if (station)
        ShowStationBox(AlertCaption, text.c_str());  // and the station record stays the other's
    else
        ShowErrorMessage(text.c_str());
    return 0;
}
