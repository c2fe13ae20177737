// Why a port cannot be opened, for every reason, on a fake machine.
#include <gtest/gtest.h>

#include <cerrno>

#include "link/port_access.h"
#include "ports/fake_device_system.h"

namespace {

// One row sets up a single device and the user's groups, then gives the expected verdict and its
// exact wording. The name also becomes the test's name.
struct ReasonCase {
    const char* name;
    int openError;           // errno the open gave; 0: probe without opening
    FakeDevice device;
    std::vector<gid_t> listed;
    std::vector<gid_t> has;
    PortAccess access;
    const char* text;
};

const std::string Device = "/dev/ttyUSB0";

class PortReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(PortReasons, NameTheSystemsReasonWithItsRemedy)
{
    const ReasonCase& c = GetParam();
    CFakeDeviceSystem system;
    // A device whose stat gives ENOENT is left out of the map altogether, so the fake answers
    // ENOENT for it both in StatDevice and in CheckReadWrite.
    if (c.device.statError != ENOENT) system.devices[Device] = c.device;
    system.listedGroups = c.listed;
    system.processGroups = c.has;
    // Both ways must end in the same kind of status: from the errno of a failed open, or with no
    // open at all, from what the system tells about the device.
    const PortAccessStatus status =
        c.openError ? ExplainOpenFailure(system, Device, c.openError) : ProbePortAccess(system, Device);
    EXPECT_EQ(status.access, c.access);
    EXPECT_EQ(PortAccessText(status), c.text);
}

// Stat still succeeds here and only the read/write check fails, so the device's group is known and
// the message can name it.
FakeDevice Denied(gid_t group)
{
    FakeDevice d;
    d.group = group;
    d.accessError = EACCES;
    return d;
}

FakeDevice HeldBy(std::vector<ProcessRef> holders)
{
    FakeDevice d;
    d.holders = std::move(holders);
    return d;
}

FakeDevice Missing()
{
    FakeDevice d;
    d.statError = ENOENT;
    return d;
}

FakeDevice NotCharacter()
{
    FakeDevice d;
    d.characterDevice = false;
    return d;
}

// The denied rows differ in their groups. Group 20 or 14 with an empty list advises usermod for
// that group; group 0 must not send the user into root, so dialout is named instead; gid 20 in
// listed but not in has means that only a new login is needed. The busy rows show a holder without
// a name as its bare pid, and a lock with no holder found as "another program".
const ReasonCase Cases[] = {
    {"Available", 0, FakeDevice{}, {}, {}, PortAccess::Available, "available"},
    {"ProbeMissing", 0, Missing(), {}, {}, PortAccess::Missing, "no such device"},
    {"OpenMissing", ENOENT, Missing(), {}, {}, PortAccess::Missing, "no such device"},
    {"OpenNoHardware", ENXIO, FakeDevice{}, {}, {}, PortAccess::Missing, "no such device"},
    {"ProbeDeniedDialout", 0, Denied(20), {}, {}, PortAccess::Denied,
     "permission denied; the device belongs to the group dialout: add tech to it "
     "(sudo usermod -aG dialout tech) and log in again"},
    {"OpenDeniedOtherGroup", EACCES, Denied(14), {}, {}, PortAccess::Denied,
     "permission denied; the device belongs to the group uucp: add tech to it "
     "(sudo usermod -aG uucp tech) and log in again"},
    {"DeniedRootOnly", EACCES, Denied(0), {}, {}, PortAccess::Denied,
     "permission denied; serial ports are opened through the group dialout "
     "(sudo usermod -aG dialout tech, then log in again)"},
    {"DeniedJoinedSinceLogin", EACCES, Denied(20), {20}, {}, PortAccess::Denied,
     "permission denied; tech is in the group dialout but this session started before: log in again"},
    {"ProbeBusy", 0, HeldBy({{4242, "minicom"}}), {}, {}, PortAccess::Busy, "busy, in use by pid 4242 (minicom)"},
    {"OpenBusyTwo", EBUSY, HeldBy({{4242, "minicom"}, {77, ""}}), {}, {}, PortAccess::Busy,
     "busy, in use by pids 4242 (minicom), 77"},
    {"LockedByUnseenProcess", EWOULDBLOCK, FakeDevice{}, {}, {}, PortAccess::Busy, "busy, in use by another program"},
    {"ProbeNotCharacter", 0, NotCharacter(), {}, {}, PortAccess::NotSerial, "not a serial device"},
    {"OpenNotTty", ENOTTY, FakeDevice{}, {}, {}, PortAccess::NotSerial, "not a serial device"},
    {"OtherSystemError", EIO, FakeDevice{}, {}, {}, PortAccess::Failed, "input/output error"},
};

// The row names go into the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortReasons, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.name); });

// The detail comes first and the system's text follows after a colon. With errno 0 there is no
// system text, so the detail must stand alone without the colon.
TEST(PortReasonDetail, AFailedStepKeepsItsNameBesideTheSystemsText)
{
    CFakeDeviceSystem system;
    system.devices[Device] = FakeDevice{};
    EXPECT_EQ(PortAccessText(ExplainOpenFailure(system, Device, EIO, "the line settings were refused")),
              "the line settings were refused: input/output error");
    EXPECT_EQ(PortAccessText(ExplainOpenFailure(system, Device, 0, "the line settings were refused")),
              "the line settings were refused");
}

}  // namespace
