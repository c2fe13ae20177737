/*
 * Formats serial ports that were already listed, and the COM names that open them, as text blocks
 * for people or as one JSON object per line. Both writers take the same two lists and join them by
 * device through ComNamesOf. They differ on missing data: the text drops the line, while JSON
 * keeps the key with null or an empty array, so its objects all have the same keys. Only the text
 * ends with the table of COM mappings.
 */
#include "port_listing.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

std::string UsbId(int id)
{
    char text[8];
    // The mask keeps the result to four hex digits, which fit the buffer: 1027 gives "0403".
    std::snprintf(text, sizeof text, "%04x", unsigned(id) & 0xFFFFu);
    return text;
}

// A negative number marks an absent id, and both are needed: half a pair counts as none.
bool HasUsbId(const EnumeratedPort& port) { return port.usbVendor >= 0 && port.usbProduct >= 0; }

void AddLine(std::string& text, const char* name, const std::string& value)
{
    if (value.empty()) return;
    text += "  ";
    text += name;
    // Values line up in one column: "transport:" has 10 characters and gets 2 spaces, "serial:"
    // has 7 and gets 5. A name must not exceed 12 characters, or the unsigned subtraction wraps to
    // a huge count and append throws.
    text.append(size_t(12) - std::char_traits<char>::length(name), ' ');
    text += value + "\n";
}

nlohmann::ordered_json TextOrNull(const std::string& text)
{
    // A default-constructed JSON value is null.
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// The COM ports that open a device, "COM1, COM3".
std::vector<std::string> ComNamesOf(const std::string& device, const std::vector<ComPortMapping>& com)
{
    // Several COM names can open the same device, so the search does not stop at the first match.
    std::vector<std::string> names;
    for (const ComPortMapping& mapping : com)
        if (SameSerialDevice(mapping.device, device)) names.push_back(mapping.name);
    return names;
}

std::string ComListText(const std::vector<ComPortMapping>& com)
{
    if (com.empty()) return std::string();
    std::string text = "\n--port COMn opens ($KESTRUNE_COMn when set, else /dev/ttyS(n-1)):\n";
    for (const ComPortMapping& mapping : com)
        text += "  " + mapping.name + "  " + mapping.device +
                (mapping.fromEnvironment ? "  (from $KESTRUNE_" + mapping.name + ")" : "") +
                (mapping.present ? "" : "  (no such device on this PC)") + "\n";
    return text;
}

}  // namespace

std::string PortListingText(const std::vector<SerialPortInfo>& ports, const std::vector<ComPortMapping>& com)
{
    if (ports.empty())
        return "No serial ports found. COM1 to COM8 open $KESTRUNE_COMn when set, else /dev/ttyS0 to "
               "/dev/ttyS7; --port also takes a device path.\n" +
               ComListText(com);
    std::string text;
    for (const SerialPortInfo& info : ports) {
        const EnumeratedPort& port = info.port;
        if (!text.empty()) text += "\n";
        text += port.device + "\n";
        std::string transport = TransportName(port.transport);
        if (HasUsbId(port)) transport += " " + UsbId(port.usbVendor) + ":" + UsbId(port.usbProduct);
        AddLine(text, "transport:", transport);
        std::string product = SerialPortWhat(port);
        // The comma appears only between two parts; a manufacturer without a product text stands
        // alone.
        if (!port.manufacturer.empty()) product += (product.empty() ? "" : ", ") + port.manufacturer;
        AddLine(text, "product:", product);
        AddLine(text, "serial:", port.serialNumber);
        AddLine(text, "by-id:", info.byIdLink);
        std::string names;
        for (const std::string& name : ComNamesOf(port.device, com)) names += (names.empty() ? "" : ", ") + name;
        AddLine(text, "opened by:", names);
        AddLine(
            text, "open:",
            info.access.access == PortAccess::Available ? std::string("yes") : "no, " + PortAccessText(info.access));
    }
    return text + ComListText(com);
}

std::string PortListingJson(const std::vector<SerialPortInfo>& ports, const std::vector<ComPortMapping>& com)
{
    std::string lines;
    for (const SerialPortInfo& info : ports) {
        const EnumeratedPort& port = info.port;
        nlohmann::ordered_json object;
        object["device"] = port.device;
        object["by_id"] = TextOrNull(info.byIdLink);
        // A vector becomes an array, so a port that no COM name opens gets [] and not null.
        object["com_ports"] = ComNamesOf(port.device, com);
        object["transport"] = TransportName(port.transport);
        object["usb_vendor"] =
            HasUsbId(port) ? nlohmann::ordered_json(UsbId(port.usbVendor)) : nlohmann::ordered_json();
        object["usb_product"] =
            HasUsbId(port) ? nlohmann::ordered_json(UsbId(port.usbProduct)) : nlohmann::ordered_json();
        object["description"] = TextOrNull(port.description);
        object["manufacturer"] = TextOrNull(port.manufacturer);
        object["product"] = TextOrNull(port.product);
        object["serial_number"] = TextOrNull(port.serialNumber);
        const bool available = info.access.access == PortAccess::Available;
        object["can_open"] = available;
        object["status"] = PortAccessName(info.access.access);
        object["reason"] = available ? nlohmann::ordered_json() : nlohmann::ordered_json(PortAccessText(info.access));
        // Made an array explicitly: a default value would be written as null when nobody holds the
        // port.
        nlohmann::ordered_json holders = nlohmann::ordered_json::array();
        for (const ProcessRef& holder : info.access.holders)
            holders.push_back({{"pid", holder.pid}, {"name", holder.name}});
        object["holders"] = holders;
        // Device names and USB strings are not always UTF-8: replace what is not.
        lines += object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    // No ports give an empty string here, where the text listing prints a message.
    return lines;
}
