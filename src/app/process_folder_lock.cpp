// One process per work folder. Two processes on one folder would share the
// unpacked images: the Quit of one deletes what the other is writing.
#include <cerrno>

#include "app/updater_dlg.h"
#include "package/package_loader.h"
#include "platform/file_system.h"
#include "report/result_texts.h"

namespace {

std::string FolderInUseText(bool station, const std::string& folder, int holder)
{
    std::string text = station ? "The station folder " : "The work folder ";
    text += folder + " is in use by ";
    text += holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
    text +=
        "; nothing was started. Each installation needs folders of its own: "
        "set $KESTRUNE_HOME to separate them.";
    return text;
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
