#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/package_bytes.h"
#include "automatic/full_shared_memory.h"
#include "automatic/station_fixture.h"
#include "report/error_codes.h"
#include "report/error_log.h"
#include "package/station_reader.h"
#include "platform/file_system.h"
#include "platform/process_identity.h"
#include "update/kept_parameter_block.h"

namespace {

// Written as byte escapes, the labels keep the same bytes whatever encoding the compiler assumes
// for this source. The log is compared with them byte for byte.
const std::string FirmwareLabel = "\x46\x69\x72\x6D\x77\x61\x72\x65\x96\xBC";
const std::string ProgressLabel = "\x83\x41\x83\x62\x83\x76\x83\x66\x81\x5B\x83\x67\x90\x69\x92\xBB\x8F\xF3\x8B\xB5";
const std::string MessageLabel = "\x83\x47\x83\x89\x81\x5B\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57";

// Builds the whole expected log, three "label;value" lines ending in CR LF. Tests compare it with
// the complete file, so a second entry or a stray byte fails them. For ("ID:07", 37, line) the
// values are ID:07, 37 and the line.
std::string LogBytes(const std::string& label, int progress, const std::string& text)
{
    return FirmwareLabel + ";" + label + "\r\n" + ProgressLabel + ";" + std::to_string(progress) + "\r\n" +
           MessageLabel + ";" + text + "\r\n";
}

// Two rows for Ethernet, one for RS-232C only.
PackageRecipe NetworkPackage()
{
    // Bit 0x02 of linkInfo admits a row over Ethernet and bit 0x01 over RS-232C, so MAIN with 0x03
    // goes over both. The order of the images matters: tests expect rows 0 and 1 selected and row
    // 2 left out.
    PackageRecipe recipe;
    PackageImage main;
    main.targetId = 1;
    main.name = "MAIN";
    main.linkInfo = 0x03;
    PackageImage sub;
    sub.targetId = 2;
    sub.name = "SUB";
    sub.linkInfo = 0x02;
    PackageImage serialOnly;
    serialOnly.targetId = 3;
    serialOnly.name = "FRONT";
    serialOnly.linkInfo = 0x01;
    recipe.images = {main, sub, serialOnly};
    recipe.optionLines = {"PV:ON"};  // same versions may be passed
    return recipe;
}

class AutomaticRun : public StationFixture {
protected:
    // The start-up of "kestrune /NN", which ends inside the automatic run.
    void Start(StationDlg& dlg)
    {
        // The whole run happens inside this call. A failed ASSERT below returns from Start only,
        // so the calling test still goes on to its own checks.
        dlg.OnInitDialog();
        ASSERT_TRUE(dlg.Ended());
    }
    std::string InfoPath(int station) const
    {
        // Station 4 gives "/UpdateInformation04.txt", 24 characters and the terminator. Even the
        // longest int needs only 34 bytes, so the name is not cut.
        char name[40];
        std::snprintf(name, sizeof name, "/UpdateInformation%02d.txt", station);
        return StationFolder(station) + name;
    }
    QuietFrontEnd frontEnd_;
    CVirtualClock clock_;
};

// ParseCommandLine has to come before PrepareStationPaths, which builds the paths from the station
// number found in the arguments. Without such an argument both paths stay empty, which marks an
// interactive start.
TEST_F(AutomaticRun, PathsOfTheStation)
{
    StationDlg dlg(frontEnd_, clock_, {"/03"});
    dlg.ParseCommandLine();
    dlg.PrepareStationPaths();
    EXPECT_EQ(dlg.State().stationFolder, home_ + "/03");
    EXPECT_EQ(dlg.State().infoFilePath, home_ + "/03/UpdateInformation03.txt");
    EXPECT_EQ(dlg.State().packageFolder, "");  // no drives: the package is searched in "/"

    StationDlg interactive(frontEnd_, clock_, {});
    interactive.ParseCommandLine();
    interactive.PrepareStationPaths();
    EXPECT_EQ(interactive.State().stationFolder, "");
    EXPECT_EQ(interactive.State().infoFilePath, "");
}

struct FailureCase {
    const char* name;
    const char* info;  // nullptr: no information file
    bool packageInDrive;
    bool garbledPackage;
    const char* logText;
    bool alert;
    const char* reason = nullptr;  // on the station's console beside the log text; nullptr: not looked at
};

const FailureCase failureCases[] = {
    {"no_information_file", nullptr, false, false, "Update information file reading error!", true},
    {"two_recognised_lines", "IPAddress;127.254.0.1\r\nSkip;ON\r\n", true, false,
     "Update information file reading error!", true},
    {"garbled_address", "IPAddress;127.254.0.1a\r\nSkip;ON\r\nDrive;<pkg>\r\n", true, false,
     "Update information file reading error!", true},
    {"no_package_in_drive", "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;<pkg>\r\n", false, false,
     "Update file is not found!", false},
    {"package_does_not_load", "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;<pkg>\r\n", true, true,
     "Update file reading error!", false,
     "/pkg/broken.bin: Reading error of update information! Processing error of file header reading!"},
};

class AutomaticFailure : public AutomaticRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AutomaticFailure, RecordErrorOneLogAndQuit)
{
    const FailureCase& c = GetParam();
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    std::filesystem::create_directories(StationFolder(4));
    if (c.info) {
        std::string info = c.info;
        if (auto at = info.find("<pkg>"); at != std::string::npos) info.replace(at, 5, packageFolder);
        WriteFile(InfoPath(4), info);
    }
    if (c.packageInDrive) {
        if (c.garbledPackage)
            WriteFile(packageFolder + "/broken.bin", "not a package\n");
        else
            WritePackageFile(packageFolder + "/good.bin", NetworkPackage());
    }

    StationDlg dlg(frontEnd_, clock_, {"/04"});
    Start(dlg);

    const StationRecord record = Record(4);
    EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "ERROR");
    // The record says why, as the log does.
    EXPECT_EQ(FieldText(record.errorText, ErrorTextSize), c.logText);
    EXPECT_EQ(dlg.LastResultCode(), ResultFileReadError);

    const std::vector<std::string> logs = LogFiles(4);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(ReadFile(StationFolder(4) + "/" + logs[0]), LogBytes("ID:01", 0, c.logText));
    EXPECT_EQ(dlg.State().logFilePath, StationFolder(4) + "/" + logs[0]);

    // Only the information file's failure shows its alert (with its beep), and
    // never as a box that waits for someone to press OK.
    const std::vector<std::string> alertBoxes = {
        "[VARLO KPLZ_MDX770RQ_R0039] Processing error of Open update info file!"};
    EXPECT_EQ(dlg.boxes, c.alert ? alertBoxes : std::vector<std::string>{});
    for (const std::string& e : frontEnd_.events) EXPECT_NE(e.rfind("alert:", 0), 0u) << e;
    EXPECT_EQ(std::count(frontEnd_.events.begin(), frontEnd_.events.end(), "beep:442:100"), c.alert ? 1 : 0);
    if (c.reason) {
        const std::string notice = "notice:[VARLO KPLZ_MDX770RQ_R0039] " + std::string(c.logText) + "\n";
        EXPECT_NE(std::find_if(frontEnd_.events.begin(), frontEnd_.events.end(),
                               [&](const std::string& e) {
                                   return e.rfind(notice, 0) == 0 && e.find(c.reason) != std::string::npos;
                               }),
                  frontEnd_.events.end());
    }
    // The run quit; the default package was not loaded after it.
    EXPECT_EQ(std::count(frontEnd_.events.begin(), frontEnd_.events.end(), "end"), 1);
    EXPECT_EQ(dlg.State().packagePath.find("KPLZ_MDX770RQ_R0039.bin"), std::string::npos);
}

// The case names become part of the test names, where only letters, digits and underscores are
// allowed.
INSTANTIATE_TEST_SUITE_P(Cases, AutomaticFailure, ::testing::ValuesIn(failureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(AutomaticRun, InformationFileSetsTheEthernetRun)
{
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    // Two packages lie in the drive, and the run must settle on the one written last. They also
    // differ in content: the row selection checked below is that of NetworkPackage.
    WritePackageFile(packageFolder + "/A_older.bin", PackageRecipe{});
    WritePackageFile(packageFolder + "/B_newest.bin", NetworkPackage());
    WriteFile(InfoPath(3), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + packageFolder + "\r\n");

    StationDlg dlg(frontEnd_, clock_, {"/03"});
    Start(dlg);
    const ControllerState& s = dlg.State();
    EXPECT_EQ(s.infoPackagePath, packageFolder + "/B_newest.bin");
    EXPECT_EQ(s.linkType, LinkEthernet);
    EXPECT_EQ(s.ipOctets, (std::array<uint8_t, 4>{127, 254, 0, 1}));
    // The information file names an address but no port, so 5000 is what the run fills in by
    // itself.
    EXPECT_EQ(s.portText, "5000");
    // Both values follow from "Skip;ON"; with "Skip;on" and the same package they are 0 and false,
    // as SkipOtherThanOnDoesNotPassSameVersions shows.
    EXPECT_EQ(s.infoSkip, 1);
    EXPECT_TRUE(s.skipSameVersion);
    EXPECT_FALSE(s.backupParameters);
    EXPECT_EQ(s.statusQuiet, 1);
    EXPECT_EQ(s.alertQuiet, 1);
    // Every row the package allows over Ethernet, and only those.
    EXPECT_EQ(s.targetsSelected, 2);
    EXPECT_TRUE(s.targetSelected[0]);
    EXPECT_TRUE(s.targetSelected[1]);
    EXPECT_FALSE(s.targetSelected[2]);
    EXPECT_EQ(s.package.workFolder, home_ + "/03/Work");
    // No product answers there: the run's own result is in the record, and
    // Quit removed the unpacked images.
    EXPECT_GE(dlg.LastResultCode(), 0);
    // The test leaves open how the attempt to connect ends, but the record must agree with the
    // code: 0 goes with SUCCESS and any other value with ERROR.
    EXPECT_EQ(FieldText(Record(3).statusText, StatusTextSize), dlg.LastResultCode() == 0 ? "SUCCESS" : "ERROR");
    EXPECT_FALSE(std::filesystem::exists(home_ + "/03/Work/firmdata00.bin"));
    EXPECT_TRUE(dlg.boxes.empty());
}

TEST_F(AutomaticRun, KeptParameterBlockEndsTheStationsRunAsErrorWithItsReason)
{
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    WritePackageFile(packageFolder + "/p.bin", NetworkPackage());
    WriteFile(InfoPath(4), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + packageFolder + "\r\n");
    // A kept block is a pair of files, the block and its mark. This mark does not parse, so it
    // cannot show that the block belongs to another product, and the run is refused.
    WriteFile(StationFolder(4) + "/Work/parameter.bin", "settings");
    WriteFile(StationFolder(4) + "/Work/parameter.pending", "not a mark\n");

    StationDlg dlg(frontEnd_, clock_, {"/04"});
    Start(dlg);
    EXPECT_TRUE(dlg.KeptBlockRefused());
    EXPECT_EQ(FieldText(Record(4).statusText, StatusTextSize), "ERROR");
    const std::string line = FieldText(Record(4).errorText, ErrorTextSize);
    EXPECT_EQ(line.rfind("No[04],", 0), 0u) << line;
    EXPECT_NE(line.find(StationFolder(4) + "/Work/parameter.bin"), std::string::npos) << line;
    const std::vector<std::string> logs = LogFiles(4);
    ASSERT_EQ(logs.size(), 1u);
    // The advice is looked for in the log and not in the record, whose error field has a fixed
    // size and may cut the line short.
    EXPECT_NE(ReadFile(StationFolder(4) + "/" + logs[0]).find("restore-parameters"), std::string::npos);
    // The block is never part of the work files Quit deletes.
    EXPECT_TRUE(std::filesystem::exists(StationFolder(4) + "/Work/parameter.bin"));
}

// A station erases the product it writes: a block of that product kept in
// any work folder of the installation by this user stops it. Blocks of other
// products do not, nor do another user's blocks or marks that do not say
// which product (a neighbour's garbage would stop every station): the
// station names those on its console and in its record and goes on.
struct ElsewhereCase {
    const char* name;
    const char* folder;  // of the kept block, under the program folder
    const char* link;
    const char* source;  // "" : a mark that does not parse
    uid_t owner;         // 0: this user's
    bool refused;
    bool named;  // passed over, with a word
};

// The console, which also copies station 4's error field at every line it
// shows (the record is stored before the line is shown).
struct RecordWatchingFrontEnd : QuietFrontEnd {
    std::string errorFields;
    void ShowStatus(const std::string& text, bool bar, int percent) override
    {
        QuietFrontEnd::ShowStatus(text, bar, percent);
        CStationTable reader;
        if (!reader.OpenReadOnly()) return;
        if (const auto record = reader.Record(4)) errorFields += FieldText(record->errorText, ErrorTextSize) + "\n";
    }
};

class KeptElsewhere : public AutomaticRun, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(KeptElsewhere, RefusesOnlyForTheProductItWritesAndOnlyForThisUsersBlocks)
{
    const ElsewhereCase& c = GetParam();
    if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    WritePackageFile(packageFolder + "/p.bin", NetworkPackage());
    WriteFile(InfoPath(4), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + packageFolder + "\r\n");
    KeptBlockMark mark;
    mark.link = c.link;
    mark.source = c.source;
    mark.modelCode = "0009";
    const std::string folder = home_ + "/" + c.folder;
    WriteFile(folder + "/parameter.bin", "");
    WriteFile(folder + "/parameter.pending", *c.source ? FormatKeptBlockMark(mark) : "not a mark\n");
    if (c.owner != 0) {
        for (const char* name : {"", "/parameter.bin", "/parameter.pending"})
            ASSERT_EQ(chown((folder + name).c_str(), c.owner, c.owner), 0);
    }

    RecordWatchingFrontEnd console;
    StationDlg dlg(console, clock_, {"/04"});
    Start(dlg);
    EXPECT_EQ(dlg.KeptBlockRefused(), c.refused);
    EXPECT_EQ(FieldText(Record(4).statusText, StatusTextSize), "ERROR");
    const std::string line = FieldText(Record(4).errorText, ErrorTextSize);
    const std::vector<std::string> logs = LogFiles(4);
    ASSERT_FALSE(logs.empty());
    const std::string log = ReadFile(StationFolder(4) + "/" + logs[0]);
    // The console says what the record says (the record's field may cut it short).
    const std::string said = "notice:[VARLO KPLZ_MDX770RQ_R0039] " + line;
    EXPECT_TRUE(std::any_of(console.events.begin(), console.events.end(),
                            [&](const std::string& e) { return e.rfind(said, 0) == 0; }))
        << said;
    if (c.refused) {
        EXPECT_NE(line.find(folder + "/parameter.bin"), std::string::npos) << line;
        EXPECT_NE(log.find("127.254.0.1"), std::string::npos) << log;
        EXPECT_NE(log.find("restore-parameters"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("parameter block"), std::string::npos) << log;
    }
    const std::string passedOver = "Passed over: a parameter block kept in " + folder + "/parameter.bin";
    const bool onConsole = std::any_of(console.events.begin(), console.events.end(), [&](const std::string& e) {
        return e.find(passedOver) != std::string::npos;
    });
    EXPECT_EQ(onConsole, c.named);
    EXPECT_EQ(console.errorFields.find(passedOver) != std::string::npos, c.named) << console.errorFields;
    EXPECT_TRUE(std::filesystem::exists(folder + "/parameter.pending"));
}

INSTANTIATE_TEST_SUITE_P(
    Folder, KeptElsewhere,
    ::testing::Values(
        ElsewhereCase{"InteractiveRunOfThisProduct", "Work", "ethernet", "127.254.0.1:5000", 0, true, false},
        ElsewhereCase{"OtherStationOfThisProduct", "07/Work", "ethernet", "127.254.0.1:5001", 0, true, false},
        ElsewhereCase{"MarkThatDoesNotSay", "Work", "ethernet", "", 0, false, true},
        ElsewhereCase{"NeighboursMarkThatDoesNotParse", "07/Work", "ethernet", "", 65534, false, true},
        ElsewhereCase{"NeighboursBlockOfThisProduct", "07/Work", "ethernet", "127.254.0.1:5000", 65534, false, true},
        ElsewhereCase{"AnotherAddress", "Work", "ethernet", "127.254.0.11:5000", 0, false, false},
        ElsewhereCase{"ReadOverASerialPort", "Work", "rs232c", "COM1", 0, false, false}),
    [](const ::testing::TestParamInfo<ElsewhereCase>& param) { return std::string(param.param.name); });

// Logs planted under the names of the coming seconds do not hide a failed
// run's log: it takes the next free name, and the console says so.
TEST_F(AutomaticRun, LogsPlantedUnderTheComingNamesDoNotHideTheRunsLog)
{
    std::filesystem::create_directories(home_ + "/empty");
    WriteFile(InfoPath(4), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + home_ + "/empty\r\n");
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 90; ++t)
        WriteFile(StationFolder(4) + "/" + ErrorLogFileName(LocalTimeOf(t), 4), "planted");

    StationDlg dlg(frontEnd_, clock_, {"/04"});
    Start(dlg);
    std::vector<std::string> moved;
    for (const std::string& name : LogFiles(4))
        if (name.find("-2.txt") != std::string::npos) moved.push_back(name);
    ASSERT_EQ(moved.size(), 1u);
    const std::string log = StationFolder(4) + "/" + moved[0];
    EXPECT_NE(ReadFile(log).find("Update file is not found!"), std::string::npos);
    const std::string taken = log.substr(0, log.size() - 6) + ".txt";
    EXPECT_EQ(ReadFile(taken), "planted");
    const std::string said = "notice:[VARLO KPLZ_MDX770RQ_R0039] The error log " + taken +
                             " is a file this station did not write; this failure is logged in " + log + ".";
    EXPECT_NE(std::find(frontEnd_.events.begin(), frontEnd_.events.end(), said), frontEnd_.events.end())
        << ::testing::PrintToString(frontEnd_.events);
}

// A full /dev/shm: the station cannot make its record, says so once on its
// console and in a log of its own, and its failure is logged all the same.
TEST_F(AutomaticRun, FullSharedMemoryIsSaidOnceAndTheFailureIsStillLogged)
{
    std::filesystem::create_directories(home_ + "/empty");
    WriteFile(InfoPath(4), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + home_ + "/empty\r\n");
    const int status = RunWithFullSharedMemory([this] {
        StationDlg dlg(frontEnd_, clock_, {"/04"});
        dlg.OnInitDialog();
        if (!dlg.Ended()) return 1;
        int said = 0;
        for (const std::string& box : dlg.boxes)
            if (box.find("cannot be given its 11280 bytes: No space left on device") != std::string::npos) ++said;
        if (said != 1) return 2;
        std::string logs;
        for (const std::string& name : LogFiles(4)) logs += ReadFile(StationFolder(4) + "/" + name);
        if (logs.find("The station record could not be written, the line does not see this run: ") ==
            std::string::npos)
            return 3;
        if (logs.find("Update file is not found!") == std::string::npos) return 4;
        return TableExists() ? 5 : 0;
    });
    if (status == FullSharedMemoryUnavailable) GTEST_SKIP() << "no mount namespace for a /dev/shm of the test's own";
    EXPECT_EQ(status, 0);
}

TEST_F(AutomaticRun, SkipOtherThanOnDoesNotPassSameVersions)
{
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    WritePackageFile(packageFolder + "/p.bin", NetworkPackage());
    // Lower case "on" is the only difference from the usual line. The value is matched exactly,
    // and anything but ON leaves same versions to be written again.
    WriteFile(InfoPath(3), "IPAddress;127.254.0.1\r\nSkip;on\r\nDrive;" + packageFolder + "\r\n");
    StationDlg dlg(frontEnd_, clock_, {"/03"});
    Start(dlg);
    EXPECT_EQ(dlg.State().infoSkip, 0);
    EXPECT_FALSE(dlg.State().skipSameVersion);
}

TEST_F(AutomaticRun, PackageWithoutEthernetRowsEndsInError)
{
    const std::string packageFolder = home_ + "/pkg";
    std::filesystem::create_directories(packageFolder);
    PackageRecipe serialOnly;
    serialOnly.images.resize(1);
    // Without bit 0x02 the only row cannot go over Ethernet. The package itself loads, so the run
    // ends with ResultNoTarget and not with a file error.
    serialOnly.images[0].linkInfo = 0x01;
    WritePackageFile(packageFolder + "/p.bin", serialOnly);
    WriteFile(InfoPath(6), "IPAddress;127.254.0.1\r\nSkip;ON\r\nDrive;" + packageFolder + "\r\n");
    StationDlg dlg(frontEnd_, clock_, {"/06"});
    Start(dlg);
    EXPECT_EQ(dlg.LastResultCode(), ResultNoTarget);
    EXPECT_EQ(FieldText(Record(6).statusText, StatusTextSize), "ERROR");
}

// The station's record as the operations of a run write it.
class StationRecordWrites : public StationFixture {
protected:
    void SetUp() override
    {
        // dlg_ is a member and already constructed when SetUp runs, so the arguments are parsed
        // only here, after the fixture is ready. OnInitDialog is left out, as it would carry out a
        // whole run.
        StationFixture::SetUp();
        std::filesystem::create_directories(StationFolder(5));
        dlg_.ParseCommandLine();
        dlg_.PrepareStationPaths();
    }
    QuietFrontEnd frontEnd_;
    CVirtualClock clock_;
    // Declared after frontEnd_ and clock_ because members are initialised in this order and the
    // dialog is given both.
    StationDlg dlg_{frontEnd_, clock_, {"/05"}};
};

TEST_F(StationRecordWrites, FailureLineStoredAndLoggedAndKeptByTheNextSteps)
{
    dlg_.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    // The arguments reappear in the line below: target 7 as ID:07, the step as "Update of target"
    // and the error as its sentence. 37 is the progress, which only the log shows.
    dlg_.ReportError(7, ErrTimeout, StepUpdate, 37);
    const std::string line = "No[05],Target[ID:07],Process[Update of target],Error[Communication timeout error!]";
    StationRecord record = Record(5);
    EXPECT_EQ(FieldText(record.errorText, ErrorTextSize), line);
    EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "Updating...");
    const std::vector<std::string> logs = LogFiles(5);
    ASSERT_EQ(logs.size(), 1u);
    // The first 14 characters of the name are passed over; the rest is fixed by the station
    // number.
    EXPECT_EQ(logs[0].substr(14), "Error05.txt");
    EXPECT_EQ(ReadFile(StationFolder(5) + "/" + logs[0]), LogBytes("ID:07", 37, line));

    // The record is cleared once per run, not at every step: the failure stays for the supervisor.
    dlg_.ShowProgress(7, RunActivity::RebootNormal, "Reboot(Nomal Mode)...", 0, 0);
    record = Record(5);
    EXPECT_EQ(FieldText(record.errorText, ErrorTextSize), line);
    // The 16 byte field keeps 15 characters and a terminator, so "Reboot(Nomal Mode)..." is cut
    // after "Mo". The length is given because a plain literal would end at the zero byte and
    // compare as 15 characters.
    EXPECT_EQ(std::string(record.statusText, StatusTextSize), std::string("Reboot(Nomal Mo\0", 16));
    EXPECT_EQ(FieldText(record.captionText, CaptionTextSize), "ID:07");

    dlg_.ShowProgress(7, RunActivity::Updating, "Updating...", 1, 42);
    EXPECT_EQ(ProgressOf(Record(5)), 42);
    dlg_.ReportResult(ResultCompleted);
    record = Record(5);
    EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "SUCCESS");
    EXPECT_EQ(ProgressOf(record), 42);  // the result replaces only the status text
    EXPECT_TRUE(dlg_.boxes.empty());
}

TEST_F(StationRecordWrites, NothingWrittenAfterTheTableIsClosed)
{
    dlg_.ShowProgress(0, RunActivity::Checking, "Checking communication...", 0, 0);
    dlg_.ReportResult(ResultFailed);
    dlg_.CloseStationTable();
    // These two calls would leave SUCCESS in the record if they opened the table again, so the
    // ERROR read below shows that closing is final for this dialog.
    dlg_.ShowProgress(0, RunActivity::Loading, "Loading of update file...", 0, 0);
    dlg_.ReportResult(ResultCompleted);
    EXPECT_EQ(FieldText(Record(5).statusText, StatusTextSize), "ERROR");
}

TEST_F(StationRecordWrites, OtherStationsUntouched)
{
    {
        // Stations 4 and 6 are the neighbours of station 5, so a record index wrong by one in
        // either direction would overwrite one of them. The inner block ends this table object
        // before the dialog writes.
        CStationTable other;
        ASSERT_EQ(other.Open(), 1);
        other.SetStatusText(4, "Erasing...");
        other.SetStatusText(6, "SUCCESS");
    }
    dlg_.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg_.ReportResult(ResultFailed);
    EXPECT_EQ(FieldText(Record(4).statusText, StatusTextSize), "Erasing...");
    EXPECT_EQ(FieldText(Record(6).statusText, StatusTextSize), "SUCCESS");
}

TEST_F(StationRecordWrites, LogFailureShownWithoutWaitingAndLineKept)
{
    // Removing the folder makes the opening of the log fail, while the shared table still works
    // and takes the error line.
    std::filesystem::remove_all(StationFolder(5));
    dlg_.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg_.ReportError(1, ErrComm, StepConnect, 0);
    // The file and the system's reason on the line after the box's text.
    ASSERT_EQ(dlg_.boxes.size(), 1u);
    // The start and the end of the box are checked apart, because the part of the file name
    // between them changes from run to run.
    EXPECT_EQ(dlg_.boxes[0].rfind("[Error] It failed in opening of log file.\n" + StationFolder(5) + "/", 0), 0u)
        << dlg_.boxes[0];
    EXPECT_NE(dlg_.boxes[0].find("Error05.txt: No such file or directory"), std::string::npos) << dlg_.boxes[0];
    EXPECT_EQ(FieldText(Record(5).errorText, ErrorTextSize),
              "No[05],Target[ID:01],Process[Connection with target],Error[Communication error!]");
    EXPECT_EQ(std::count(frontEnd_.events.begin(), frontEnd_.events.end(), "beep:442:100"), 0);
}

// A failure of the system is tried again at every step, but said once, with its reason.
TEST_F(StationRecordWrites, TableThatCannotBeCreatedSaidOnceWithTheReason)
{
    setenv(StationTableNameVariable, "/no/such/table", 1);  // not a valid object name
    dlg_.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg_.ShowProgress(0, RunActivity::Erasing, "Erasing...", 0, 0);
    dlg_.ShowProgress(0, RunActivity::Updating, "Updating...", 0, 0);
    EXPECT_EQ(dlg_.boxes, (std::vector<std::string>{"[ｴﾗｰ] (CreateFileMapping)\n/no/such/table: Invalid argument"}));
    setenv(StationTableNameVariable, table_.c_str(), 1);
    EXPECT_FALSE(TableExists());
}

// A directory or symbolic link planted under the table's name: what it is and
// the mend, once for the run.
TEST_F(StationRecordWrites, DirectoryOrLinkPlantedAsTheTableSaidOnceWithTheMend)
{
    const std::string path = "/dev/shm" + table_;
    for (const bool directory : {true, false}) {
        StationDlg dlg{frontEnd_, clock_, {"/05"}};
        dlg.ParseCommandLine();
        dlg.PrepareStationPaths();
        if (directory)
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        else
            ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
        dlg.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
        dlg.ShowProgress(0, RunActivity::Erasing, "Erasing...", 0, 0);
        dlg.ReportError(1, ErrComm, StepConnect, 0);
        dlg.ReportResult(ResultFailed);
        const std::string what = directory ? "a directory" : "a symbolic link";
        EXPECT_EQ(dlg.boxes, std::vector<std::string>{"[ｴﾗｰ] (CreateFileMapping)\n" + table_ + " is " + what +
                                                      ", not a shared-memory object; remove it (rm " +
                                                      (directory ? "-r " : "") + path +
                                                      ") and start the station again"});
        directory ? rmdir(path.c_str()) : unlink(path.c_str());
    }
}

TEST_F(StationRecordWrites, TableUnfitToHoldTheRecordsRefusedOnceAndTheRunGoesOn)
{
    // Made first by someone else, open to every user.
    const int fd = shm_open(table_.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // The mode given to shm_open is reduced by the umask, for example from 0666 to 0644 with 022.
    // fchmod sets it exactly, and the expected message names 0666.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    // The size is the right one, which leaves the mode as the reason for the refusal.
    ASSERT_EQ(ftruncate(fd, StationTableSize), 0);
    close(fd);
    dlg_.ShowProgress(0, RunActivity::UpdateStart, "Updating start...", 0, 0);
    dlg_.ShowProgress(0, RunActivity::Erasing, "Erasing...", 0, 0);
    dlg_.ReportError(1, ErrComm, StepConnect, 0);
    dlg_.ReportResult(ResultFailed);
    // Four calls and one box: a refusal is remembered, unlike a table that cannot be created,
    // which is tried and shown again at each step.
    EXPECT_EQ(dlg_.boxes, std::vector<std::string>{"[ｴﾗｰ] (CreateFileMapping)\n" + table_ +
                                                   " is open to others (mode 0666, where the tool makes 0660); "
                                                   "remove it (rm /dev/shm" +
                                                   table_ + ") and start the station again"});
    // ftruncate filled the object with zero bytes, so a record that is still zero throughout shows
    // that nothing was written to the refused table.
    const StationRecord record = Record(5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record), sizeof record), std::string(sizeof record, '\0'));
    // The failure is still logged.
    EXPECT_EQ(LogFiles(5).size(), 1u);
}

// Stations restarting one after another while a supervisor samples: every
// sample shows one run - never the previous run's end beside the new run's
// cleared record, nor the previous run's record beside the new run.
TEST_F(AutomaticRun, ASamplerNeverSeesAMixedStateAcrossRestarts)
{
    constexpr int Rounds = 100;
    std::filesystem::create_directories(StationFolder(5));
    // Sized before the thread starts, so no element moves while both threads use the vector.
    std::vector<int64_t> roundBegin(Rounds, INT64_MAX);
    std::atomic<int> begun{0};
    std::atomic<bool> done{false};
    std::thread stations([&] {
        for (int round = 0; round < Rounds; ++round) {
            // Taken before the dialog exists, so a run's start is never earlier than the time of
            // its round. The release store after it publishes the entry: the sampler reads only
            // entries below the count it has acquired, which needs no lock.
            roundBegin[size_t(round)] = WallClockMillis();
            begun.store(round + 1, std::memory_order_release);
            QuietFrontEnd frontEnd;
            CVirtualClock clock;
            StationDlg dlg(frontEnd, clock, {"/05"});
            dlg.ParseCommandLine();
            dlg.PrepareStationPaths();
            // The round is the record's progress, so a sample tells which run a record is of.
            dlg.ShowProgress(1, RunActivity::Updating, "Updating...", 1, round + 1);
            // Even rounds end in ERROR and odd ones in SUCCESS, so neighbouring runs leave
            // different results.
            dlg.ReportResult(round % 2 ? ResultCompleted : ResultFailed);
            dlg.CloseStationTable();
            // Runs that start in different milliseconds, as processes do.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    long samples = 0;
    std::vector<std::string> mixed;
    while (!done) {
        StationTableView view;
        if (!ReadStationTable(view) || !view.hasLiveness) continue;
        // Read after the sample: every run it can show has been begun by now.
        const int known = begun.load(std::memory_order_acquire);
        // The stations are counted from 0 here, so index 4 is station 5.
        const StationView& s = view.stations[4];
        if (!KnownRun(s.life)) continue;
        ++samples;
        // The round whose run the liveness names: the last one begun by its start.
        int run = -1;
        // With rounds begun at 1000 and 1003 ms and a run started at 1001, round 0 qualifies and
        // round 1 does not, so run is 0. The pause between rounds keeps two of them from sharing a
        // millisecond.
        for (int round = 0; round < known; ++round)
            if (roundBegin[size_t(round)] <= s.liveness.startMs) run = round;
        const std::string status = FieldText(s.record.statusText, StatusTextSize);
        // Round 4 writes progress 5 and is read back as 4. A cleared record has progress 0 and
        // gives -1, which is no round.
        const int recordRound = ProgressOf(s.record) - 1;
        const bool result = status == "SUCCESS" || status == "ERROR";
        std::string fault;
        // Three mixtures count as faults: an ended run whose record has no result yet, a record
        // from a round other than the one the liveness names, and a status text in a record
        // without progress. A cleared record beside a run that has not ended is a proper state.
        if (s.life == StationLife::Ended && !result)
            fault = "ended beside the record \"" + status + "\"";
        else if (recordRound >= 0 && recordRound != run)
            fault = "the record of round " + std::to_string(recordRound);
        else if (recordRound < 0 && !status.empty())
            fault = "a record of no round";
        if (!fault.empty())
            mixed.push_back(std::string(StationLifeName(s.life)) + " run " + std::to_string(run) + ": " + fault);
    }
    // The thread works on local variables of this test, so it has to be finished before they go
    // out of scope.
    stations.join();
    // Guards against an empty success: with few or no samples the list of mixtures would be empty
    // as well.
    EXPECT_GT(samples, 100);
    // The message is built only when the check fails, so front() is called only on a list with at
    // least one entry.
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " mixed of " << samples << ", first: " << mixed.front();
}

TEST_F(AutomaticRun, BoxesAndTheResultGoToStandardErrorByDefault)
{
    std::filesystem::create_directories(StationFolder(2));
    // A plain CUpdaterDlg, not the StationDlg of the other tests, whose boxes are collected in a
    // list and would not reach standard error.
    CUpdaterDlg dlg(frontEnd_, clock_, {"/02"});
    ::testing::internal::CaptureStderr();
    dlg.OnInitDialog();  // no information file
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The result is reported twice on this path and shown once.
    EXPECT_EQ(err, "[VARLO KPLZ_MDX770RQ_R0039] Processing error of Open update info file!\n"
                   "[VARLO KPLZ_MDX770RQ_R0039] File reading error!\n"
                   "[VARLO KPLZ_MDX770RQ_R0039] Update information file reading error!\n" +
                       StationFolder(2) + "/UpdateInformation02.txt: No such file or directory\n");
    for (const std::string& e : frontEnd_.events) EXPECT_NE(e.rfind("alert:", 0), 0u) << e;
}

}  // namespace
