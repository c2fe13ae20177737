#include <windows.h>

#include <cerrno>

#include "link/device_system.h"
#include "platform/wide_text_win32.h"

// The ports are what HKLM\HARDWARE\DEVICEMAP\SERIALCOMM lists: every serial
// driver (native, USB adapters, virtual pairs) announces its COM names
// there, and reading it opens no port. SetupAPI's Ports class would add
// friendly names but misses drivers that do not register in that class.

namespace {

class CWindowsDeviceSystem : public IDeviceSystem {
public:
    std::vector<EnumeratedPort> EnumeratePorts() override
    {
        std::vector<EnumeratedPort> ports;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
            return ports;
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD nameLength = 256;
            wchar_t value[256];
            DWORD valueBytes = sizeof value - sizeof(wchar_t);
            DWORD type = 0;
            const LONG r = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                         &valueBytes);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS || type != REG_SZ) continue;
            value[valueBytes / sizeof(wchar_t)] = L'\0';
            EnumeratedPort port;
            port.device = Utf8Of(value);      // COM3
            port.description = Utf8Of(name);  // \Device\Serial0, \Device\VCP0 ...
            const std::wstring driver = name;
            if (driver.find(L"USB") != std::wstring::npos || driver.find(L"VCP") != std::wstring::npos)
                port.transport = PortTransport::Usb;
            ports.push_back(port);
        }
        RegCloseKey(key);
        return ports;
    }

    std::vector<std::pair<std::string, std::string>> ByIdLinks() override { return {}; }

    int StatDevice(const std::string& path, DeviceFacts& facts) override
    {
        // "\\.\COM3" or "COM3": the DOS device name must exist.
        const std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
        wchar_t target[512];
        if (!QueryDosDeviceW(WideOf(name).c_str(), target, 512)) return ENOENT;
        facts.characterDevice = true;
        return 0;
    }

    // Whether a COM port opens is known only by opening it, which raises its
    // modem lines: the listing does not try.
    int CheckReadWrite(const std::string&) override { return 0; }
    std::vector<ProcessRef> ProcessesHolding(uint64_t rdev) override { return ProcessesHoldingDevice(rdev); }
    std::string GroupName(uint32_t) override { return std::string(); }
    bool HasGroup(uint32_t) override { return true; }
    bool UserListedInGroup(uint32_t) override { return false; }

    std::string UserName() override
    {
        wchar_t name[257];
        DWORD length = 257;
        return GetUserNameW(name, &length) ? Utf8Of(name) : std::string();
    }
};

}  // namespace

IDeviceSystem& RealDeviceSystem()
{
    static CWindowsDeviceSystem system;
    return system;
}
