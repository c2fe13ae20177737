// Which device a serial name leads to, whatever name reaches it: real
// pseudo-terminals, links to them, and a by-id folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "link/serial_device_identity.h"

namespace {

namespace fs = std::filesystem;

// Checks that a serial device keeps one identity across the names leading to it, and that a reused
// name does not pass for the old device. The fixture opens two live pseudo-terminals and a
// temporary by-id folder, and the tests lay symlinks from there to the slave paths. Identify
// resolves a name against that folder, and the results are compared pairwise with
// SameSerialIdentity. The master ends must stay open throughout, because a slave path disappears
// with its master.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The steps run in this order and stop at the first failure, leaving path_ empty, which
        // SetUp turns into a failed assertion.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0) close(master_);
    }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

class SerialDeviceIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kestrune-identity-XXXXXX";
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        byId = folder + "/by-id";
        fs::create_directory(byId);
        ASSERT_FALSE(a.Path().empty());
        ASSERT_FALSE(b.Path().empty());
    }
    void TearDown() override { fs::remove_all(folder); }

    SerialDeviceIdentity Identify(const std::string& device) const { return IdentifySerialDevice(device, byId); }

    std::string folder, byId;
    PseudoTerminal a, b;
};

TEST_F(SerialDeviceIdentityTest, OneDeviceByAnyNameAnotherDeviceUnderTheOldName)
{
    const std::string alias = folder + "/com1", other = folder + "/another-link";
    fs::create_symlink(a.Path(), alias);
    fs::create_symlink(alias, other);  // a link to the link
    const SerialDeviceIdentity recorded = Identify(alias);
    EXPECT_EQ(recorded.resolvedPath, a.Path());
    EXPECT_FALSE(recorded.deviceNumber.empty());
    EXPECT_TRUE(recorded.byIdName.empty());

    EXPECT_TRUE(SameSerialIdentity(recorded, Identify(a.Path())));
    EXPECT_TRUE(SameSerialIdentity(recorded, Identify(other)));
    EXPECT_FALSE(SameSerialIdentity(recorded, Identify(b.Path())));

    // The old name now leads to the second terminal: the text of the name is unchanged, yet the
    // identity must differ from the recorded one.
    fs::remove(alias);
    fs::create_symlink(b.Path(), alias);
    EXPECT_FALSE(SameSerialIdentity(recorded, Identify(alias)));
    EXPECT_EQ(SerialIdentityText(alias, Identify(alias)), alias + " -> " + b.Path());

    // A name that leads nowhere now is no device the block came from.
    fs::remove(alias);
    // With nothing to resolve, the name itself comes back as the resolved path.
    EXPECT_EQ(Identify(alias).resolvedPath, alias);
    EXPECT_FALSE(SameSerialIdentity(recorded, Identify(alias)));
}

TEST_F(SerialDeviceIdentityTest, AnAdaptersByIdNameIsFoundAndWins)
{
    // A link to the other terminal, so that a search taking the first entry without comparing
    // targets could fail.
    fs::create_symlink(b.Path(), byId + "/usb-Other_Adapter-if00-port0");
    fs::create_symlink(a.Path(), byId + "/usb-FTDI_FT232R_A1B2C3-if00-port0");
    const SerialDeviceIdentity found = Identify(a.Path());
    EXPECT_EQ(found.byIdName, byId + "/usb-FTDI_FT232R_A1B2C3-if00-port0");
    EXPECT_EQ(SerialIdentityText(a.Path(), found), a.Path() + " -> " + found.byIdName);

    // The adapter back as another ttyUSBn keeps its by-id name; another
    // adapter at the old ttyUSBn has another.
    struct Case {
        const char* name;
        SerialDeviceIdentity other;
        bool same;
    };
    const SerialDeviceIdentity usb0{"/dev/ttyUSB0", "188:0", "/dev/serial/by-id/usb-A"};
    // The strongest evidence both sides have decides: by-id name, then device number, then path.
    // In the third case one by-id name is empty, so 188:0 against 188:0 matches; in the fourth
    // only ttyUSB0 against ttyUSB1 is left, which differs.
    for (const Case& c : {Case{"re-plugged as ttyUSB1", {"/dev/ttyUSB1", "188:1", "/dev/serial/by-id/usb-A"}, true},
                          Case{"another adapter at ttyUSB0", {"/dev/ttyUSB0", "188:0", "/dev/serial/by-id/usb-B"}, false},
                          Case{"no by-id now: the device number", {"/dev/ttyUSB0", "188:0", ""}, true},
                          Case{"no numbers: the resolved path", {"/dev/ttyUSB1", "", ""}, false}}) {
        EXPECT_EQ(SameSerialIdentity(usb0, c.other), c.same) << c.name;
    }
}

}  // namespace
