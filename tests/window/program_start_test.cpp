// The kestrune program as started from a shell: automatic mode needs no
// display, the window does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "app/temp_folder.h"

namespace {

// Starts the built programs through a shell with the display variables removed, and checks their
// exit status, standard output and standard error. RunProgram builds one command line, lets
// std::system run it to its end and reads both output files back from the temporary folder, so a
// ProgramRun is complete when a test gets it. Some tests run the window's program and then
// kestrune-cli in the same folder and compare the two results. Each test, or each pass of its
// loop, has a folder of its own.
struct ProgramRun {
    int status = -1;  // exit status, -1 when it died of a signal
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// program with arguments in folder, with no display of any kind but what
// environment (VAR=value ...) names; ended after seconds.
ProgramRun RunProgram(const TempProgramFolder& folder, const std::string& environment, const std::string& program,
               const std::string& arguments, int seconds = 60)
{
    // env takes its -u options before any VAR=value, so environment stands right after them and
    // may itself begin with another -u, as in "-u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen". A
    // variable assigned there wins over the -u of the same name, since env unsets first and
    // assigns afterwards. arguments stays unquoted so that the shell splits "/05 extra" into two
    // words. The output files land in folder because cd comes first.
    const std::string command = "cd '" + folder.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + " KESTRUNE_HOME='" + folder.Path() + "' timeout " +
                                std::to_string(seconds) + " " + program + " " + arguments + " >out.txt 2>err.txt";
    ProgramRun run;
    // std::system returns a wait status, not the exit code, so the next line has to decode it.
    // timeout hands on the program's own exit code, or gives 124 when the seconds ran out.
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The next run in the same folder overwrites both files, so their text is copied into the
    // result now.
    run.out = ReadAll(folder.File("out.txt"));
    run.err = ReadAll(folder.File("err.txt"));
    return run;
}

ProgramRun RunWithoutDisplay(const TempProgramFolder& folder, const std::string& program, const std::string& arguments)
{
    return RunProgram(folder, "", program, arguments);
}

// KESTRUNE_BUILD_DIR has to be a string literal, as the compiler joins it to the path, and an
// absolute one, as the command changes folder before it starts the program.
const std::string Window = KESTRUNE_BUILD_DIR "/src/app/qt/kestrune";
const std::string Cli = KESTRUNE_BUILD_DIR "/src/app/cli/kestrune-cli";

TEST(ProgramStart, AutomaticModeRunsWithoutADisplayAsTheCliDoes)
{
    for (const char* station : {"/05", "/20"}) {
        SCOPED_TRACE(station);
        TempProgramFolder folder;
        const ProgramRun window = RunWithoutDisplay(folder, Window, station);
        const ProgramRun cli = RunWithoutDisplay(folder, Cli, station);
        EXPECT_NE(window.status, -1);
        EXPECT_NE(window.status, 124) << "timed out";
        // No fixed status is expected here, only the same one from both programs.
        EXPECT_EQ(window.status, cli.status);
        EXPECT_EQ(window.err.find("display"), std::string::npos) << window.err;
        EXPECT_EQ(window.err.find("qt.qpa"), std::string::npos) << window.err;
    }
}

TEST(ProgramStart, AStationsCommandLineIsReadAsTheCliReadsIt)
{
    // Refused whole, nothing started, with kestrune-cli's reason and status.
    for (const char* arguments : {"/05 extra", "/05 --trace", "--mqtt ftp://127.0.154.1 /05", "/05 --line only"}) {
        SCOPED_TRACE(arguments);
        TempProgramFolder folder;
        const ProgramRun window = RunWithoutDisplay(folder, Window, arguments);
        const ProgramRun cli = RunWithoutDisplay(folder, Cli, arguments);
        EXPECT_EQ(window.status, 3) << window.err;
        EXPECT_EQ(window.status, cli.status);
        // Takes the first line of the error text and drops the 14 characters of "kestrune-cli: ",
        // leaving the bare reason. The window's program must print the same reason behind its own
        // name.
        const std::string reason = cli.err.substr(0, cli.err.find('\n')).substr(std::string("kestrune-cli: ").size());
        EXPECT_NE(window.err.find("kestrune: " + reason), std::string::npos) << window.err << " / " << cli.err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("05/Work"))) << "a refused command line started the station";
    }
}

TEST(ProgramStart, AutomaticModeOfTheWindowsProgramLeavesItsRunInTheHistory)
{
    TempProgramFolder folder;
    const ProgramRun station = RunWithoutDisplay(folder, Window, "/05");
    EXPECT_EQ(station.status, 2) << station.err;  // no update information file
    const ProgramRun history = RunWithoutDisplay(folder, Cli, "--json history");
    ASSERT_EQ(history.status, 0) << history.err;
    EXPECT_NE(history.out.find("\"program\":\"kestrune\""), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("\"station\":\"05\""), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("\"command\":\"/05\""), std::string::npos) << history.out;
    EXPECT_NE(history.out.find("\"outcome\":\"file-read-error\""), std::string::npos) << history.out;
    // A station's link, not the serial port its window would start on.
    EXPECT_NE(history.out.find("\"link\":\"ethernet\""), std::string::npos) << history.out;
    // The first line break must also be the last character, so the history holds a single line.
    // Empty output would satisfy this too, both sides then being npos, but the searches above fail
    // on it.
    EXPECT_EQ(history.out.find('\n'), history.out.size() - 1) << "one run";
}

TEST(ProgramStart, AStationOutsideTheTableIsRefused)
{
    TempProgramFolder folder;
    const ProgramRun run = RunWithoutDisplay(folder, Window, "/99");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("Station number out of range!"), std::string::npos) << run.err;
}

TEST(ProgramStart, TheWindowWithoutADisplayEndsWithAClearMessage)
{
    // /00 and an argument of another form are not automatic mode: they ask for the window.
    for (const char* arguments : {"", "/00", "-01"}) {
        SCOPED_TRACE(arguments);
        TempProgramFolder folder;
        const ProgramRun run = RunWithoutDisplay(folder, Window, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("kestrune-cli"), std::string::npos) << run.err;
    }
}

TEST(ProgramStart, HelpAndVersionAnswerWithoutADisplayOrAPackage)
{
    TempProgramFolder folder;
    const ProgramRun help = RunWithoutDisplay(folder, Window, "--help");
    EXPECT_EQ(help.status, 0) << help.err;
    // rfind with position 0 can match at the very start only, so this tests how the text begins.
    EXPECT_EQ(help.out.rfind("Usage: kestrune [/NN]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("/NN"), std::string::npos) << help.out;
    const ProgramRun version = RunWithoutDisplay(folder, Window, "--version");
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind("kestrune (Kestrune) ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("package key 0x"), std::string::npos) << version.out;
    EXPECT_EQ(help.err + version.err, "");
}

TEST(ProgramStart, ADisplayThatCannotBeReachedEndsWithAMessageAndExit1)
{
    TempProgramFolder folder;
    // The assignment comes after env's own -u DISPLAY and therefore stands.
    const ProgramRun run = RunProgram(folder, "DISPLAY=:59997", Window, "");
    EXPECT_EQ(run.status, 1) << "not an abort or a core dump: " << run.err;
    EXPECT_NE(run.err.find("kestrune: the window cannot be opened (DISPLAY=:59997)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(":59997"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Reinstalling"), std::string::npos) << run.err;
}

TEST(ProgramStart, TheWindowDoesNotWarnAboutAMissingRuntimeFolder)
{
    TempProgramFolder folder;
    // The window waits for the operator; it is ended after it has started.
    const ProgramRun run = RunProgram(folder, "-u XDG_RUNTIME_DIR QT_QPA_PLATFORM=offscreen", Window, "", 3);
    // Here 124 is the wanted result: the program was still running when its 3 seconds were over,
    // so it had not given up at the start.
    EXPECT_EQ(run.status, 124) << run.err;
    EXPECT_EQ(run.err.find("XDG_RUNTIME_DIR"), std::string::npos) << run.err;
}

}  // namespace
