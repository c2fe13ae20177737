/*
 * Answers the link layer's questions about serial devices with libserialport, the by-id folder,
 * stat and the user and group databases. Lookups that fail come back as an empty list, false, an
 * errno or a number in place of a name, so a caller can still put together a reason. The object
 * keeps no state, and each call asks the system afresh.
 */
#include "link/device_system.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <libserialport.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libserialport returns null for a text it does not have, and a std::string must not be built from
// null.
std::string TextOf(const char* text) { return text ? std::string(text) : std::string(); }

class CRealDeviceSystem : public IDeviceSystem {
public:
    std::vector<EnumeratedPort> EnumeratePorts() override
    {
        std::vector<EnumeratedPort> ports;
        sp_port** list = nullptr;
        // A failed enumeration looks the same to the caller as a machine without ports.
        if (sp_list_ports(&list) != SP_OK) return ports;
        for (sp_port** p = list; *p; ++p) {
            EnumeratedPort port;
            port.device = TextOf(sp_get_port_name(*p));
            port.description = TextOf(sp_get_port_description(*p));
            switch (sp_get_port_transport(*p)) {
            case SP_TRANSPORT_USB: port.transport = PortTransport::Usb; break;
            case SP_TRANSPORT_BLUETOOTH: port.transport = PortTransport::Bluetooth; break;
            default: port.transport = PortTransport::Native; break;
            }
            if (port.transport == PortTransport::Usb) {
                int vid = -1, pid = -1;
                if (sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
                    port.usbVendor = vid;
                    port.usbProduct = pid;
                }
                port.manufacturer = TextOf(sp_get_port_usb_manufacturer(*p));
                port.product = TextOf(sp_get_port_usb_product(*p));
                port.serialNumber = TextOf(sp_get_port_usb_serial(*p));
            }
            ports.push_back(port);
        }
        // Frees the port objects too; the entries in ports stay valid because TextOf copied their
        // texts.
        sp_free_port_list(list);
        return ports;
    }

    std::vector<std::pair<std::string, std::string>> ByIdLinks() override
    {
        std::vector<std::pair<std::string, std::string>> links;
        const std::string folder = "/dev/serial/by-id";
        DIR* dir = opendir(folder.c_str());
        // The folder is normally missing when no USB serial device is plugged in, so this is an
        // ordinary empty result.
        if (!dir) return links;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string link = folder + "/" + entry->d_name;
            char target[PATH_MAX];
            // The links are relative, and realpath turns them into the absolute device path. A
            // link whose device has gone fails here and is left out.
            if (realpath(link.c_str(), target)) links.emplace_back(link, target);
        }
        closedir(dir);
        return links;
    }

    int StatDevice(const std::string& path, DeviceFacts& facts) override
    {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return errno;
        facts.characterDevice = S_ISCHR(st.st_mode);
        facts.rdev = st.st_rdev;
        facts.group = st.st_gid;
        return 0;
    }

    int CheckReadWrite(const std::string& path) override
    {
        // AT_EACCESS tests the effective user and group, the ones open would use; the default is
        // the real ones. The device itself is not opened, so its modem lines are not touched.
        return faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0 ? 0 : errno;
    }

    std::vector<ProcessRef> ProcessesHolding(uint64_t rdev) override { return ProcessesHoldingDevice(rdev); }

    std::string GroupName(uint32_t gid) override
    {
        const struct group* entry = getgrgid(gid);
        return entry ? std::string(entry->gr_name) : std::to_string(gid);
    }

    bool HasGroup(uint32_t gid) override
    {
        // getgroups need not include the effective group, so that one is compared separately.
        if (getegid() == gid) return true;
        const int count = getgroups(0, nullptr);
        if (count <= 0) return false;
        std::vector<gid_t> groups(static_cast<size_t>(count));
        // A failure gives -1, and the loop then does not run.
        const int n = getgroups(count, groups.data());
        for (int i = 0; i < n; ++i)
            if (groups[size_t(i)] == gid) return true;
        return false;
    }

    bool UserListedInGroup(uint32_t gid) override
    {
        const passwd* user = getpwuid(geteuid());
        if (!user) return false;
        // The member list of a group usually leaves out users who have it as their primary group,
        // so that case is tested first.
        if (user->pw_gid == gid) return true;
        // Copied because the passwd record lies in static storage that later lookups may
        // overwrite.
        const std::string name = user->pw_name;
        const struct group* entry = getgrgid(gid);
        if (!entry) return false;
        for (char** member = entry->gr_mem; member && *member; ++member)
            if (name == *member) return true;
        return false;
    }

    std::string UserName() override
    {
        const passwd* user = getpwuid(geteuid());
        return user ? std::string(user->pw_name) : std::to_string(geteuid());
    }
};

}  // namespace

IDeviceSystem& RealDeviceSystem()
{
    // Built on the first call and shared by every caller for the rest of the program; callers must
    // not delete it.
    static CRealDeviceSystem system;
    return system;
}
