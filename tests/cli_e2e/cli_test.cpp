// Runs the real kestrune-cli in a folder of its own per test.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

#include "support/package_bytes.h"
#include "app/temp_folder.h"

namespace {

// Drives the built command line tool through a shell and judges it from outside, by exit status
// and captured text. A test makes a program folder, often writes a generated package into it, runs
// the tool there through one shared helper and searches the result for expected phrases. The
// statuses pinned here are 0 for success, 1 for a link that does not open, 2 for a package that is
// not loaded, 3 for refused arguments and 4 for an update with no target selected. Two
// parameterized suites hold the refusals as tables; later tests set up environment variables, a
// pseudo terminal or the machine's own ports.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a caller cannot tell missing output from
// empty output.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The arguments go into the shell line unquoted, so the shell splits them into words and handles
// quotes: --package "" reaches the tool as an empty argument. The folder path stands in single
// quotes and must not contain one itself.
CliRun RunCli(const TempProgramFolder& folder, const std::string& arguments)
{
    // The cd makes relative names such as p.bin resolve inside the folder and puts out.txt and
    // err.txt there. KESTRUNE_HOME is set for this one command; other variables are inherited,
    // which is how tests pass in KESTRUNE_COM2.
    const std::string command = "cd '" + folder.Path() + "' && KESTRUNE_HOME='" + folder.Path() + "' " +
                                KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli " + arguments + " >out.txt 2>err.txt";
    CliRun run;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768
    // and is unpacked to 3 here. A shell that could not be started or was ended by a signal gives
    // -1, which matches no expected status.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Both files are overwritten by the next run in the same folder, so their text is copied into
    // the result now. Tests that run the tool several times rely on this.
    run.out = ReadAll(folder.File("out.txt"));
    run.err = ReadAll(folder.File("err.txt"));
    return run;
}

// The first image keeps the recipe's defaults, which the version listing shows as target 01, MAIN,
// version 01.23. Only the second image is spelled out.
PackageRecipe TwoTargets(uint32_t linkFlags, std::vector<std::string> options)
{
    PackageRecipe recipe;
    recipe.linkFlags = linkFlags;
    recipe.optionLines = std::move(options);
    PackageImage main;
    PackageImage net;
    net.targetId = 12;
    net.name = "NET";
    net.versionLabel = "V2.5.0";
    net.linkInfo = 0x030006;  // Ethernet only, image kind (i)
    // The order matters to callers: images[0] is MAIN, and pop_back() removes NET.
    recipe.images = {main, net};
    return recipe;
}

// The whole of stdout is compared, so the column padding and the trailing spaces after each
// version count, as does the absence of further lines.
TEST(Cli, VersionsPrintsTheListOfTheGivenPackage)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    const CliRun run = RunCli(folder, "--package p.bin versions");
    EXPECT_EQ(run.status, 0) << run.err;
    // Nothing is written: no word about unverified packages.
    EXPECT_EQ(run.out, "Loading of update file...\n"
                       "Loading of update file. [01:MAIN]\n"
                       "Loading of update file. [12:NET]\n"
                       "ID:TargetName   Version\n"
                       "01:MAIN         01.23               \n"
                       "12:NET(i)       V2.5.0              \n");
    EXPECT_EQ(run.err, "");
}

TEST(Cli, MissingPackageExitsTwoWithTheLoaderMessages)
{
    TempProgramFolder folder;
    const CliRun run = RunCli(folder, "--package missing.bin versions");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("[VARLO KPLZ_MDX770RQ_R0039] Processing error of open update file!\n"), std::string::npos)
        << run.out;
    // The table heading must be absent too: a failed load may not be followed by an empty listing.
    EXPECT_EQ(run.out.find("ID:TargetName"), std::string::npos);
}

TEST(Cli, MissingDefaultPackageExitsTwo)
{
    TempProgramFolder folder;
    // Without --package the tool looks for its default file name, which this folder does not
    // contain. The error has to give the full path tried and point to the option that chooses
    // another file.
    const CliRun run = RunCli(folder, "update");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Processing error of open update file!"), std::string::npos) << run.out;
    // The loader's box does not name the file; the terminal does.
    EXPECT_NE(run.err.find("no package loaded from " + folder.File("KPLZ_MDX770RQ_R0039.bin")), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--package FILE"), std::string::npos) << run.err;
}

TEST(Cli, OptionValueMayFollowAnEqualsSign)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    // The link options are accepted although the expected line comes from the package recipe
    // alone; no product has to answer at 10.0.0.2.
    const CliRun run = RunCli(folder, "--package=p.bin --link=ethernet --ip=10.0.0.2 versions");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("12:NET(i)       V2.5.0"), std::string::npos) << run.out;
}

TEST(Cli, UpdateExitsWithTheResultCode)
{
    TempProgramFolder folder;
    PackageRecipe recipe = TwoTargets(7, {});
    // Only MAIN is left, and the next line takes it off the serial link, so the update has no
    // target at all. That ends in status 4, apart from the 3 given for refused arguments.
    recipe.images.pop_back();
    recipe.images[0].linkInfo = 0x02;  // nothing to write over RS-232C
    WritePackageFile(folder.File("p.bin"), recipe);
    const CliRun run = RunCli(folder, "--package p.bin --link rs232c update");
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    // An update says once that the package was not verified.
    EXPECT_NE(run.out.find("Loading of update file...\nSignature check off: no trusted keys in "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[VARLO KPLZ_MDX770RQ_R0039] Update target is not selected!\n"), std::string::npos)
        << run.out;
}

// One row of the refusal table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits. With defaultPackage set, the package is written under the default
// file name and --package is left out. The text in says is looked for on stderr only.
struct RefusalCase {
    const char* name;
    uint32_t linkFlags;
    std::vector<std::string> packageOptions;
    bool defaultPackage;
    const char* arguments;
    const char* says;
};

class CliRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Each row gets a valid package, so status 3 comes from the combination of package and arguments.
// LinkNotAllowed, for example, writes link flags 1, runs "--package p.bin --link ethernet check"
// and expects "do not allow ETHERNET" on stderr.
TEST_P(CliRefusal, ExitsThreeNamingTheReasonAndStartsNothing)
{
    const RefusalCase c = GetParam();
    TempProgramFolder folder;
    const std::string file = c.defaultPackage ? "KPLZ_MDX770RQ_R0039.bin" : "p.bin";
    WritePackageFile(folder.File(file), TwoTargets(c.linkFlags, c.packageOptions));
    // The empty std::string makes the whole choice a std::string; with two plain literals the +
    // would try to add pointers.
    const std::string arguments = (c.defaultPackage ? std::string() : "--package p.bin ") + c.arguments;
    const CliRun run = RunCli(folder, arguments);
    EXPECT_EQ(run.status, 3) << run.out;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // These are the first progress lines of an update and of a check. Their absence shows that the
    // refusal came before any work on the link.
    EXPECT_EQ(run.out.find("Updating start..."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Checking communication..."), std::string::npos) << run.out;
}

// Flags 7 let both links through in these rows, 1 refuses Ethernet and 2 leaves Ethernet as the
// only choice, which is why the last row needs an address without naming a link. The closing
// lambda puts the row's name in the test name in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Options, CliRefusal,
    ::testing::Values(
        RefusalCase{"SkipWithoutPV", 7, {"PV:OFF"}, false, "--skip-same on update", "option PV is not ON"},
        RefusalCase{"BackupWithoutBP", 7, {"MW:ON"}, false, "--backup on update", "option BP is not ON"},
        RefusalCase{"TargetsWithoutMW", 7, {"BP:ON"}, false, "--targets 01 update", "option MW is not ON"},
        RefusalCase{"DefaultPackageFixesBackupOff", 7, {"BP:ON"}, true, "--backup on update", "default package"},
        RefusalCase{"DefaultPackageFixesAllTargets", 7, {"MW:ON"}, true, "--targets 01 update", "default package"},
        RefusalCase{"LinkNotAllowed", 1, {}, false, "--link ethernet check", "do not allow ETHERNET"},
        RefusalCase{"TargetNotInPackage", 7, {"MW:ON"}, false, "--targets 01,05 update", "target 05 is not in"},
        RefusalCase{"TargetNotOverLink", 7, {"MW:ON"}, false, "--link rs232c --targets 12 update",
                    "target 12 (NET) cannot be written over RS-232C"},
        RefusalCase{"PortOnEthernet", 7, {}, false, "--link ethernet --port COM2 check", "--port is refused"},
        RefusalCase{"IpOnSerial", 7, {}, false, "--link rs232c --ip 10.0.0.2 check", "--ip is refused"},
        // Without --ip nothing may fall back to the window's default address.
        RefusalCase{"CheckWithoutAddress", 7, {}, false, "--link ethernet check", "--ip is required with --link ethernet"},
        RefusalCase{"UpdateWithoutAddress", 7, {}, false, "--link ethernet update", "--ip is required"},
        RefusalCase{"PlanWithoutAddress", 7, {}, false, "--link ethernet plan", "plan would open the link"},
        RefusalCase{"ProductVersionsWithoutAddress", 7, {}, false, "--link ethernet versions --product",
                    "--ip is required"},
        RefusalCase{"RestoreWithoutAddress", 7, {}, false, "--link ethernet restore-parameters", "--ip is required"},
        RefusalCase{"EthernetOnlyPackageWithoutAddress", 2, {}, false, "check",
                    "(the loaded package allows only ETHERNET)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// These rows have no name, so the test framework numbers them. A row inserted in the middle shifts
// the numbers of those after it.
struct UsageCase {
    const char* arguments;
    const char* says;
};

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

// No package is written, even for rows that name p.bin. Bad arguments must therefore be found
// before loading, or the run would end with 2 as for a missing package.
TEST_P(CliUsage, ExitsThree)
{
    TempProgramFolder folder;
    const CliRun run = RunCli(folder, GetParam().arguments);
    EXPECT_EQ(run.status, 3) << run.out;
    // Both streams are joined because a row does not say which one carries its message.
    EXPECT_NE((run.err + run.out).find(GetParam().says), std::string::npos) << run.err << run.out;
}

INSTANTIATE_TEST_SUITE_P(Arguments, CliUsage,
                         ::testing::Values(UsageCase{"", "ports, history or /NN)"}, UsageCase{"--port COM9 check", "COM1 to COM8 or a device path"},
                                           UsageCase{"--package p.bin ports", "ports takes no option"},
                                           UsageCase{"--baud 4800 check", "--baud takes"},
                                           UsageCase{"--ip 1.2.3 check", "--ip takes"},
                                           UsageCase{"--targets 21 update", "--targets takes"},
                                           UsageCase{"--frame-port 70000 check", "--frame-port takes"},
                                           UsageCase{"flash", "unknown command"},
                                           // An unknown name is said as such, even without a value after it.
                                           UsageCase{"update --loud", "unknown option --loud"},
                                           UsageCase{"--loud update", "unknown option --loud"},
                                           UsageCase{"-l update", "unknown option -l"},
                                           UsageCase{"-q --verbose update", "--quiet and --verbose go against each other"},
                                           UsageCase{"--link=serial check", "--link takes"},
                                           UsageCase{"check --package", "--package needs a value"},
                                           // An unset shell variable must not load the default package.
                                           UsageCase{"--package= update", "--package needs a file name"},
                                           UsageCase{"--package \"\" update", "--package needs a file name"},
                                           UsageCase{"--backup on restore-parameters", "link options only"},
                                           UsageCase{"--to-another-link update", "goes with restore-parameters"},
                                           UsageCase{"--product check", "--product goes with versions"},
                                           UsageCase{"--port coma check", "COM1 to COM8 or a device path"},
                                           UsageCase{"/00", "not a station number"},
                                           UsageCase{"/99", "Station number out of range!"}));

// The same plan is run before and after a parameter block appears in Work. The first run proves
// that the warning about exit 10 is absent without a block, so the later match means something.
TEST(Cli, PlanNamesWhatTheLinkLeavesOutAndAKeptBlockThatWouldRefuse)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    const CliRun plain = RunCli(folder, "--package p.bin --link rs232c plan");
    EXPECT_EQ(plain.status, 0) << plain.err;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(plain.out.find("\n12:NET: not written over RS-232C: Ethernet only\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("exits 10"), std::string::npos) << plain.out;

    std::filesystem::create_directories(folder.File("Work"));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(folder.File("Work/parameter.bin")) << "settings";
    std::ofstream(folder.File("Work/parameter.pending")) << "not a mark\n";
    const CliRun kept = RunCli(folder, "--package p.bin --link rs232c plan");
    // The plan itself still succeeds with 0; the 10 it prints is the status an update would end
    // with.
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.out.find("Now: Update refused: a parameter block"), std::string::npos) << kept.out;
    EXPECT_NE(kept.out.find("update exits 10"), std::string::npos) << kept.out;
    const CliRun json = RunCli(folder, "--package p.bin --link rs232c plan --json");
    EXPECT_NE(json.out.find("\"kept_block\":\"Update refused: a parameter block"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"not_written\":[\"12:NET: not written over RS-232C: Ethernet only\"]"),
              std::string::npos)
        << json.out;
}

// No package is written, and status 0 shows that neither command tries to load one: that would
// give 2. Having nothing to restore or discard counts as success.
TEST(Cli, KeptBlockCommandsNeedNoPackageAndSayWhenNothingIsKept)
{
    TempProgramFolder folder;
    for (const char* command : {"restore-parameters", "discard-parameters"}) {
        const CliRun run = RunCli(folder, command);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("No parameter block is kept in " + folder.Path()), std::string::npos) << run.out;
    }
}

TEST(Cli, HelpNamesEveryOptionAndExitStatus)
{
    TempProgramFolder folder;
    const CliRun run = RunCli(folder, "--help");
    EXPECT_EQ(run.status, 0);
    // Only the presence of each word is checked, not its place or description. A new option or
    // variable needs its own entry here to be covered.
    for (const char* word : {"--package", "--link", "--port", "--baud", "--ip", "--frame-port", "--targets", "--check",
                             "--skip-same", "--backup", "versions", "check", "update", "ports", "--json", "/NN",
                             "Exit status", "restore-parameters", "discard-parameters", "10 ", "130, 143",
                             "--product", "--to-another-link", "KESTRUNE_HOME", "KESTRUNE_COMn",
                             "KESTRUNE_STATION_TABLE"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

// A link that does not open: its reason as a status line and on stderr, the
// result as ever.
void ExpectLinkFailureShown(const CliRun& run, const std::string& reason)
{
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The added newline requires the reason to end its line, so extra text after it fails the
    // match.
    const size_t shown = run.out.find(reason + "\n");
    const size_t result = run.out.find("Communication check NG!");
    EXPECT_NE(shown, std::string::npos) << run.out;
    EXPECT_NE(result, std::string::npos) << run.out;
    // The reason has to be printed before the general result, so that the last line stays the
    // result.
    EXPECT_LT(shown, result) << run.out;
    EXPECT_NE(run.err.find("kestrune-cli: " + reason + "\n"), std::string::npos) << run.err;
}

TEST(CliLinkFailure, AMissingDeviceIsNamed)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    const CliRun run = RunCli(folder, "--package p.bin --link rs232c --port /dev/serial/by-id/usb-none-if00 check");
    ExpectLinkFailureShown(run, "/dev/serial/by-id/usb-none-if00: no such device; kestrune-cli ports lists the serial ports of this PC");
}

TEST(CliLinkFailure, AComPortInLowerCaseIsThatPort)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    // The variable maps COM2 to a path that does not exist, so the outcome does not depend on the
    // machine's ports. It is set in the test process, inherited by the tool and removed after the
    // run so that later tests do not see it.
    setenv("KESTRUNE_COM2", folder.File("no-such-tty").c_str(), 1);
    const CliRun run = RunCli(folder, "--package p.bin --link rs232c --port com2 check");
    unsetenv("KESTRUNE_COM2");
    // The argument was com2, but the message must show COM2 with the path it was mapped to.
    ExpectLinkFailureShown(run, "COM2 (" + folder.File("no-such-tty") + "): no such device; kestrune-cli ports lists the serial ports of this PC");
}

TEST(CliPorts, SaysWhichComPortsOpenNoDevice)
{
    TempProgramFolder folder;
    setenv("KESTRUNE_COM2", folder.File("no-such-tty").c_str(), 1);
    // /dev/null exists on the machine, so COM3 is the counterpart to COM2: its expected line ends
    // right after the variable's name, with no remark about a missing device.
    setenv("KESTRUNE_COM3", "/dev/null", 1);
    const CliRun run = RunCli(folder, "ports");
    unsetenv("KESTRUNE_COM2");
    unsetenv("KESTRUNE_COM3");
    EXPECT_NE(run.out.find("  COM2  " + folder.File("no-such-tty") + "  (from $KESTRUNE_COM2)  (no such device on this PC)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  COM3  /dev/null  (from $KESTRUNE_COM3)\n"), std::string::npos) << run.out;
}

TEST(CliLinkFailure, ABusyPortNamesTheProcessThatHoldsIt)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    // A pseudo terminal stands in for a serial port, so no hardware is needed. O_NOCTTY keeps it
    // from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Access must be granted and the slave side unlocked before the slave can be opened below.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    // Held as another copy of the tool would hold it.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    // Close-on-exec keeps the shell and the tool from inheriting this descriptor. Otherwise they
    // would hold the device and its lock as well, and the test process would not be the only
    // holder to name.
    const int held = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this open file, so a second open of the device by the tool conflicts
    // with it. LOCK_NB makes a failure show at once instead of waiting.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const CliRun run = RunCli(folder, "--package p.bin --link rs232c --port " + device + " check");
    char name[64] = {};
    // The kernel's short name of this process is read rather than assumed, since it depends on how
    // the test binary is called.
    std::FILE* comm = std::fopen("/proc/self/comm", "r");
    ASSERT_TRUE(comm && std::fgets(name, sizeof name, comm));
    std::fclose(comm);
    // The kernel ends the name with a newline, which would break the expected message.
    name[std::strcspn(name, "\n")] = '\0';
    ExpectLinkFailureShown(run, device + ": busy, in use by pid " + std::to_string(getpid()) + " (" + name + ")");
    // The descriptors stay open until the run is over; closing them earlier would free the port.
    close(held);
    close(master);
}

TEST(CliLinkFailure, ARefusedConnectionNamesTheAddress)
{
    TempProgramFolder folder;
    WritePackageFile(folder.File("p.bin"), TwoTargets(7, {}));
    // Nothing listens on this address of the test's own.
    const CliRun run = RunCli(folder, "--package p.bin --link ethernet --ip 127.0.4.1 check");
    // No port is given on the command line, so the 23 in the message also pins the default.
    ExpectLinkFailureShown(run, "connection refused by 127.0.4.1:23");
}

// The listing on this machine: every port that /dev/serial/by-id leads to,
// and every tty in /sys/class/tty with a device behind it (a 8250 UART slot
// without a chip is left out, as the enumeration rightly does).
TEST(CliPorts, ListsWhatTheMachineHas)
{
    TempProgramFolder folder;
    const CliRun text = RunCli(folder, "ports");
    // Here --json stands before the command, while the plan test puts it after; both places must
    // work.
    const CliRun json = RunCli(folder, "--json ports");
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(text.err, "");

    std::vector<std::string> expected;
    // With an error code the iterators do not throw: a machine without one of these directories
    // simply skips that loop.
    std::error_code ec;
    for (const auto& link : std::filesystem::directory_iterator("/dev/serial/by-id", ec)) {
        // The by-id entries are symbolic links, so the target is resolved to the device path the
        // listing uses, for example /dev/ttyUSB0.
        expected.push_back(std::filesystem::canonical(link.path(), ec).string());
        EXPECT_NE(text.out.find("by-id:      " + link.path().string() + "\n"), std::string::npos) << text.out;
    }
    for (const auto& tty : std::filesystem::directory_iterator("/sys/class/tty", ec)) {
        const std::filesystem::path driver = tty.path() / "device" / "driver";
        // Terminals without hardware behind them, such as virtual consoles, have no device entry
        // and are not expected in the listing.
        if (!std::filesystem::exists(tty.path() / "device")) continue;
        if (std::filesystem::exists(driver) && std::filesystem::canonical(driver, ec).filename() == "serial8250") continue;
        // A port found through by-id may be added a second time here. That does no harm, as the
        // list is only used for searches.
        expected.push_back("/dev/" + tty.path().filename().string());
    }
    for (const std::string& device : expected) {
        // The line end after the device name keeps /dev/ttyS1 from being satisfied by /dev/ttyS10;
        // the closing quote does the same in the JSON search.
        EXPECT_NE(text.out.find(device + "\n  transport:"), std::string::npos) << device << "\n" << text.out;
        EXPECT_NE(json.out.find("{\"device\":\"" + device + "\""), std::string::npos) << device << "\n" << json.out;
    }
    // The message for an empty list can only be checked on a machine where neither directory
    // yielded a port.
    if (expected.empty()) {
        EXPECT_NE(text.out.find("No serial ports found."), std::string::npos) << text.out;
    }
}

}  // namespace
