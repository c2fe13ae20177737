/*
 * Turns an errno, or a look at the device, into a PortAccessStatus, and that status into a phrase
 * or a short name. A probe that meets an error hands it to ExplainOpenFailure, so a listing and a
 * failed open give the same reason. The device system is asked only while the status is filled;
 * the text functions work from the status alone.
 */
#include "link/port_access.h"

#include <cerrno>
#include <cstring>

namespace {

// The hint for a denied port: the group that opens serial ports here.
constexpr const char* SerialGroup = "dialout";

// Lowers a leading capital so the text reads on after a colon: "No such device" becomes "no such
// device". Two capitals in a row are taken as an acronym and kept.
std::string SystemText(int systemError)
{
    std::string text = std::strerror(systemError);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// The user is set before the stat, so a failed stat still names who is denied; the empty group
// then leads PortAccessText to its general hint.
void FillDenied(IDeviceSystem& system, const std::string& path, PortAccessStatus& status)
{
    status.access = PortAccess::Denied;
    status.user = system.UserName();
    DeviceFacts facts;
    if (system.StatDevice(path, facts) != 0) return;
    status.group = system.GroupName(facts.group);
    // True only when the group lists the user but this session does not carry it yet, the one case
    // a new login alone cures.
    status.groupListed = system.UserListedInGroup(facts.group) && !system.HasGroup(facts.group);
}

// When the stat fails the holders stay empty and the text falls back to "another program".
void FillBusy(IDeviceSystem& system, const std::string& path, PortAccessStatus& status)
{
    status.access = PortAccess::Busy;
    DeviceFacts facts;
    if (system.StatDevice(path, facts) == 0) status.holders = system.ProcessesHolding(facts.rdev);
}

// Holders 12 (named minicom) and 40 (no name) give "pids 12 (minicom), 40". An empty list would
// leave a bare "pids ", so the caller tests for that first.
std::string Holders(const std::vector<ProcessRef>& holders)
{
    std::string text = holders.size() == 1 ? "pid " : "pids ";
    for (size_t i = 0; i < holders.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(holders[i].pid);
        if (!holders[i].name.empty()) text += " (" + holders[i].name + ")";
    }
    return text;
}

}  // namespace

PortAccessStatus ExplainOpenFailure(IDeviceSystem& system, const std::string& path, int systemError,
                                    const std::string& detail)
{
    PortAccessStatus status;
    status.systemError = systemError;
    switch (systemError) {
    case ENOENT:
    case ENODEV:
    case ENXIO: status.access = PortAccess::Missing; break;
    case EACCES:
    case EPERM: FillDenied(system, path, status); break;
    case EBUSY:
    // What flock with LOCK_NB reports when another descriptor holds the lock.
    case EWOULDBLOCK: FillBusy(system, path, status); break;
    case ENOTTY: status.access = PortAccess::NotSerial; break;
    // A systemError of 0 also lands here, so a step that failed without an errno is explained by
    // its detail alone.
    default:
        status.access = PortAccess::Failed;
        status.detail = detail;
        break;
    }
    return status;
}

PortAccessStatus ProbePortAccess(IDeviceSystem& system, const std::string& path)
{
    DeviceFacts facts;
    if (const int error = system.StatDevice(path, facts)) return ExplainOpenFailure(system, path, error);
    PortAccessStatus status;
    if (!facts.characterDevice) {
        status.access = PortAccess::NotSerial;
        return status;
    }
    if (const int error = system.CheckReadWrite(path)) return ExplainOpenFailure(system, path, error);
    // Permissions can allow an open while another process has the device, so holders are looked up
    // even after the check passes; systemError stays 0 in this Busy.
    status.holders = system.ProcessesHolding(facts.rdev);
    if (!status.holders.empty()) status.access = PortAccess::Busy;
    return status;
}

std::string PortAccessText(const PortAccessStatus& status)
{
    switch (status.access) {
    case PortAccess::Available: return "available";
    case PortAccess::Missing: return "no such device";
    case PortAccess::Denied: {
        std::string text = "permission denied";
        const std::string user = status.user.empty() ? std::string("the user") : status.user;
        // Tested first: adding a user who is already listed would change nothing.
        if (status.groupListed)
            return text + "; " + user + " is in the group " + status.group +
                   " but this session started before: log in again";
        // Nobody is told to join root; that case gets the SerialGroup hint below.
        if (!status.group.empty() && status.group != "root")
            return text + "; the device belongs to the group " + status.group + ": add " + user +
                   " to it (sudo usermod -aG " + status.group + " " + user + ") and log in again";
        return text + "; serial ports are opened through the group " + SerialGroup + " (sudo usermod -aG " +
               SerialGroup + " " + user + ", then log in again)";
    }
    case PortAccess::Busy:
        return status.holders.empty() ? "busy, in use by another program"
                                      : "busy, in use by " + Holders(status.holders);
    case PortAccess::NotSerial: return "not a serial device";
    case PortAccess::Failed: {
        std::string text = status.detail;
        // The detail and the errno text are joined by a colon only when both exist; with neither,
        // the fixed phrase is used.
        if (status.systemError) text += (text.empty() ? "" : ": ") + SystemText(status.systemError);
        return text.empty() ? "cannot be opened" : text;
    }
    }
    return "cannot be opened";
}

const char* PortAccessName(PortAccess access)
{
    switch (access) {
    case PortAccess::Available: return "available";
    case PortAccess::Missing: return "missing";
    case PortAccess::Denied: return "permission";
    case PortAccess::Busy: return "busy";
    case PortAccess::NotSerial: return "not-serial";
    case PortAccess::Failed: return "error";
    }
    return "error";
}
