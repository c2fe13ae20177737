// kestrune-cli ports on a fake machine: what each port shows, as text and as JSON.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "link/serial_ports.h"
#include "port_listing.h"
#include "ports/fake_device_system.h"

using ::testing::HasSubstr;

namespace {

// Describes three ports, one for each outcome: ttyS2 opens, ttyS10 is held by a process and
// ttyUSB0 is denied to the user. Tests may rely on these after SetUp.
class PortListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnumeratedPort usb;
        usb.device = "/dev/ttyUSB0";
        usb.transport = PortTransport::Usb;
        usb.description = "FT232R USB UART - A50285BI";
        usb.usbVendor = 0x0403;
        usb.usbProduct = 0x6001;
        usb.manufacturer = "FTDI";
        usb.product = "FT232R USB UART";
        usb.serialNumber = "A50285BI";
        EnumeratedPort native10{"/dev/ttyS10", PortTransport::Native, "ttyS10"};
        EnumeratedPort native2{"/dev/ttyS2", PortTransport::Native, "ttyS2"};
        // The ports are given out of order on purpose, so the order seen in the tests has to come
        // from ListSerialPorts.
        system.ports = {native10, usb, native2};
        system.byId = {{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "/dev/ttyUSB0"}};
        // The group stays at its default of 20, which the fake names dialout; the expected
        // permission text depends on that.
        FakeDevice denied;
        denied.accessError = EACCES;
        system.devices["/dev/ttyUSB0"] = denied;
        system.devices["/dev/ttyS2"] = FakeDevice{};
        FakeDevice busy;
        busy.holders = {{812, "gpsd"}};
        system.devices["/dev/ttyS10"] = busy;
    }
    CFakeDeviceSystem system;
};

// Port numbers are ordered by value: ttyS2 comes before ttyS10, although a plain text comparison
// would put ttyS10 first. The whole text is compared, so any change to labels, column widths or
// blank lines shows up here. Lines without a value, such as the product of a native port, are left
// out.
TEST_F(PortListing, OrdersByDeviceAndTellsWhatEachIsAndWhetherItOpens)
{
    const std::vector<SerialPortInfo> ports = ListSerialPorts(system);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].port.device, "/dev/ttyS2");
    EXPECT_EQ(ports[1].port.device, "/dev/ttyS10");
    EXPECT_EQ(ports[2].port.device, "/dev/ttyUSB0");
    EXPECT_EQ(PortListingText(ports),
              "/dev/ttyS2\n"
              "  transport:  native\n"
              "  open:       yes\n"
              "\n"
              "/dev/ttyS10\n"
              "  transport:  native\n"
              "  open:       no, busy, in use by pid 812 (gpsd)\n"
              "\n"
              "/dev/ttyUSB0\n"
              "  transport:  USB 0403:6001\n"
              "  product:    FT232R USB UART, FTDI\n"
              "  serial:     A50285BI\n"
              "  by-id:      /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
              "  open:       no, permission denied; the device belongs to the group dialout: add tech to it "
              "(sudo usermod -aG dialout tech) and log in again\n");
}

TEST_F(PortListing, JsonGivesOneObjectAPortWithTheSameFacts)
{
    const std::string text = PortListingJson(ListSerialPorts(system));
    std::vector<nlohmann::json> objects;
    size_t start = 0;
    // Takes the text apart at each newline and parses every line by itself, so an object spread
    // over several lines would fail to parse. Text after the last newline would not be looked at,
    // so the count of 3 also requires the last object to end with one.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        objects.push_back(nlohmann::json::parse(text.substr(start, end - start)));
    ASSERT_EQ(objects.size(), 3u);

    const nlohmann::json& usb = objects[2];
    EXPECT_EQ(usb["device"], "/dev/ttyUSB0");
    EXPECT_EQ(usb["by_id"], "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(usb["transport"], "USB");
    // The USB ids are strings of four hex digits, so 0x0403 keeps its leading zero.
    EXPECT_EQ(usb["usb_vendor"], "0403");
    EXPECT_EQ(usb["usb_product"], "6001");
    EXPECT_EQ(usb["product"], "FT232R USB UART");
    EXPECT_EQ(usb["manufacturer"], "FTDI");
    EXPECT_EQ(usb["serial_number"], "A50285BI");
    EXPECT_EQ(usb["can_open"], false);
    EXPECT_EQ(usb["status"], "permission");
    EXPECT_THAT(usb["reason"].get<std::string>(), HasSubstr("dialout"));

    const nlohmann::json& busy = objects[1];
    EXPECT_EQ(busy["status"], "busy");
    EXPECT_EQ(busy["holders"], nlohmann::json::parse(R"([{"pid":812,"name":"gpsd"}])"));
    // A native port still has the USB and by-id keys, with null as their value, so a reader of the
    // JSON finds the same keys on either kind of port.
    EXPECT_TRUE(busy["by_id"].is_null());
    EXPECT_TRUE(busy["usb_vendor"].is_null());

    EXPECT_EQ(objects[0]["can_open"], true);
    EXPECT_TRUE(objects[0]["reason"].is_null());
}

// The mappings are passed in by hand, so the result does not depend on the environment of the test
// run.
TEST_F(PortListing, EachPortNamesTheComPortThatOpensItAndTheTextListsThemAll)
{
    // The last field tells whether the device came from the environment variable. COM1 leads to
    // ttyS0, which is not among the detected ports; it must still appear in the table at the end
    // of the text.
    const std::vector<ComPortMapping> com = {
        {"COM1", "/dev/ttyS0", false}, {"COM2", "/dev/ttyUSB0", true}, {"COM3", "/dev/ttyS2", false}};
    const std::vector<SerialPortInfo> ports = ListSerialPorts(system);
    const std::string text = PortListingText(ports, com);
    EXPECT_THAT(text, HasSubstr("/dev/ttyS2\n  transport:  native\n  opened by:  COM3\n"));
    EXPECT_THAT(text, HasSubstr("-port0\n  opened by:  COM2\n"));
    EXPECT_THAT(text, HasSubstr("\n--port COMn opens ($KESTRUNE_COMn when set, else /dev/ttyS(n-1)):\n"
                                "  COM1  /dev/ttyS0\n"
                                "  COM2  /dev/ttyUSB0  (from $KESTRUNE_COM2)\n"
                                "  COM3  /dev/ttyS2\n"));
    // The table of COM names is printed even when no port was detected.
    EXPECT_THAT(PortListingText({}, com), HasSubstr("  COM2  /dev/ttyUSB0  (from $KESTRUNE_COM2)\n"));

    const std::string json = PortListingJson(ports, com);
    const nlohmann::json first = nlohmann::json::parse(json.substr(0, json.find('\n')));
    EXPECT_EQ(first["device"], "/dev/ttyS2");
    EXPECT_EQ(first["com_ports"], nlohmann::json::parse(R"(["COM3"])"));
}

TEST(ComPortMappings, FollowTheEnvironment)
{
    setenv("KESTRUNE_COM4", "/tmp/kestrune-com4", 1);
    const std::vector<ComPortMapping> com = ComPortMappings();
    // Removed as soon as the mappings have been read, so that the value does not reach tests that
    // run later in the same process.
    unsetenv("KESTRUNE_COM4");
    ASSERT_EQ(com.size(), 8u);
    EXPECT_EQ(com[3].name, "COM4");
    EXPECT_EQ(com[3].device, "/tmp/kestrune-com4");
    EXPECT_TRUE(com[3].fromEnvironment);
    // The default is checked only if the machine running the test has not set this variable
    // itself. Index 4 is COM5, and COMn falls back to ttyS(n-1), hence ttyS4.
    if (!std::getenv("KESTRUNE_COM5")) {
        EXPECT_EQ(com[4].device, "/dev/ttyS4");
        EXPECT_FALSE(com[4].fromEnvironment);
    }
}

// A native port is labelled by its device alone, even though its description is set to "ttyS2"; a
// USB port gets its product name added, without the serial number that its description carries.
TEST_F(PortListing, TheWindowLabelsADetectedPortByDeviceAndWhatItIs)
{
    const std::vector<SerialPortInfo> ports = ListSerialPorts(system);
    EXPECT_EQ(SerialPortLabel(ports[0]), "/dev/ttyS2");
    EXPECT_EQ(SerialPortLabel(ports[2]), "/dev/ttyUSB0 - FT232R USB UART");
}

// The text form tells a person that nothing was found, while the JSON form gives no line at all,
// so that a program reading it line by line sees zero objects.
TEST(PortListingEmpty, SaysSoAndHowCOMPortsAreNamed)
{
    EXPECT_THAT(PortListingText({}), HasSubstr("No serial ports found."));
    EXPECT_EQ(PortListingJson({}), "");
}

}  // namespace
