// Automatic mode with trusted keys: a package whose signature fails ends the
// station in ERROR with the reason in its record and its log; a verified
// package's trusted comment is written into the record before the update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "automatic/station_fixture.h"
#include "support/minisign_tool.h"
#include "report/error_codes.h"
#include "support/package_bytes.h"

using ::testing::HasSubstr;

namespace {

const std::string Cli = std::string(KESTRUNE_BUILD_DIR) + "/src/app/cli/kestrune-cli";

// The controller with the record's error texts kept in the order they were written.
struct RecordingStationDlg : StationDlg {
    using StationDlg::StationDlg;
    std::vector<std::string> recordTexts;
    void StoreStationError(const std::string& line) override
    {
        recordTexts.push_back(line);
        StationDlg::StoreStationError(line);
    }
};

class SignedStation : public StationFixture {
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        packageFolder_ = home_ + "/pkg";
        std::filesystem::create_directories(packageFolder_);
        std::filesystem::create_directories(home_ + "/keys");
        ASSERT_TRUE(MakeMinisignKeys(home_ + "/keys", "line", &keys_));
        ASSERT_TRUE(TrustKey(home_, keys_));
        PackageRecipe recipe;
        recipe.images.resize(1);
        recipe.images[0].linkInfo = 0x03;
        packagePath_ = packageFolder_ + "/release.bin";
        WritePackageFile(packagePath_, recipe);
        ASSERT_TRUE(SignWithMinisign(packagePath_, keys_, false, "release R0039"));
        // Nothing listens there: the run after a load fails, which is not what these tests look at.
        WriteFile(StationFolder(5) + "/UpdateInformation05.txt",
                  "IPAddress;127.254.0.1\r\nSkip;OFF\r\nDrive;" + packageFolder_ + "\r\n");
    }
    void ChangeLastByte()
    {
        std::fstream file(packagePath_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-1, std::ios::end);
        file.put('!');
    }
    std::string KeyId() const
    {
        std::ifstream in(keys_.publicKey);
        std::string comment;
        std::getline(in, comment);
        return comment.substr(comment.rfind(' ') + 1);
    }
    void ExpectRefusedWithTheReason(const std::string& reason)
    {
        const StationRecord record = Record(5);
        EXPECT_EQ(FieldText(record.statusText, StatusTextSize), "ERROR");
        const std::string line = "Update file reading error! Signature check of " + packagePath_ + ": " + reason;
        EXPECT_THAT(FieldText(record.errorText, ErrorTextSize), ::testing::StartsWith(line));
        const std::vector<std::string> logs = LogFiles(5);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_THAT(ReadFile(StationFolder(5) + "/" + logs[0]), HasSubstr(line));
        EXPECT_FALSE(std::filesystem::exists(StationFolder(5) + "/Work/firmdata00.bin"));
    }

    std::string packageFolder_;
    std::string packagePath_;
    MinisignKeyFiles keys_;
    QuietFrontEnd frontEnd_;
    CVirtualClock clock_;
};

TEST_F(SignedStation, ChangedPackageEndsInErrorWithTheReasonInRecordAndLog)
{
    ChangeLastByte();
    RecordingStationDlg dlg(frontEnd_, clock_, {"/05"});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.LastResultCode(), ResultFileReadError);
    ExpectRefusedWithTheReason("its bytes do not match the signature by key " + KeyId());
}

TEST_F(SignedStation, VerifiedPackageRecordsItsTrustedCommentBeforeTheUpdate)
{
    RecordingStationDlg dlg(frontEnd_, clock_, {"/05"});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    ASSERT_FALSE(dlg.recordTexts.empty());
    EXPECT_EQ(dlg.recordTexts.front(), "Signed by key " + KeyId() + ": release R0039");
}

// kestrune-cli /NN, as a line runs it: unsigned, and with no keys while a signature is required.
TEST_F(SignedStation, CliStationRefusesAnUnsignedPackageAndAMissingKeyFolderWhenRequired)
{
    std::filesystem::remove(packagePath_ + ".minisig");
    const auto run = [](const std::string& arguments) {
        const int raw = std::system((Cli + " " + arguments + " >/dev/null 2>&1").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run("/05"), ResultFileReadError);
    ExpectRefusedWithTheReason("it has no signature file " + packagePath_ + ".minisig");

    std::filesystem::remove(StationFolder(5) + "/" + LogFiles(5)[0]);
    std::filesystem::remove_all(home_ + "/trusted-keys");
    EXPECT_EQ(run("/05 --require-signature"), ResultFileReadError);
    ExpectRefusedWithTheReason("a signed package is required, but there are no trusted keys in " + home_ +
                               "/trusted-keys/");
}

// A package whose name holds CR LF cannot forge lines in the station's log
// or its record: the refusal naming it stays one line.
TEST_F(SignedStation, PackageNameWithLineBreaksForgesNoLogLines)
{
    std::filesystem::remove(packagePath_);
    std::filesystem::remove(packagePath_ + ".minisig");
    const std::string forged = "zz\r\nMessage;Update completed.\r\nX;.bin";
    PackageRecipe recipe;
    recipe.images.resize(1);
    recipe.images[0].linkInfo = 0x03;
    WritePackageFile(packageFolder_ + "/" + forged, recipe);
    RecordingStationDlg dlg(frontEnd_, clock_, {"/05"});
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.Ended());
    EXPECT_EQ(dlg.LastResultCode(), ResultFileReadError);

    const std::string shown = packageFolder_ + "/zz??Message;Update completed.??X;.bin";
    const std::string error = FieldText(Record(5).errorText, ErrorTextSize);
    EXPECT_THAT(error, ::testing::StartsWith("Update file reading error! Signature check of " + shown + ": "));
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    const std::vector<std::string> logs = LogFiles(5);
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = ReadFile(StationFolder(5) + "/" + logs[0]);
    // Three lines, and none of them the forged result.
    size_t lines = 0;
    for (size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 3u) << log;
    EXPECT_EQ(log.find("\nMessage;"), std::string::npos) << log;
    EXPECT_THAT(log, HasSubstr("Signature check of " + shown));
}

}  // namespace
