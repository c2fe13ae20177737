// The product's parameter block around target 01: saved whole or not at all,
// kept until it is back in the product.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "package/package_loader.h"
#include "sequence_fixture.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    std::ifstream in(path);
    return in.good();
}

class ParameterBackupTest : public SequenceTest {
protected:
    ParameterBackupTest()
    {
        block.resize(2048);
        for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(k * 7 + 3);
        product.parameters = block;
        product.parameterAddress = 0x1000;
        State().backupParameters = true;
        image1 = AddTestRow(State(), 0, 1, "01", folder, 1200, 4);
        AddTestRow(State(), 1, 2, "0102", folder, 300);
        parameterFile = folder + "/parameter.bin";
        State().productModelCode = "0009";  // as the run has read it
    }

    std::vector<uint8_t> block;
    std::vector<uint8_t> image1;
    std::string parameterFile;
};

TEST_F(ParameterBackupTest, BlockIsSavedBeforeTarget01AndWrittenBackAfterItsCheck)
{
    ConnectedEngine(LinkTcp);
    ASSERT_EQ(controller.UpdateTargets(), 1);

    // Read before the image, written back after the check, before target 02.
    EXPECT_LT(IndexOf("S 01 k2"), IndexOf("L 01 k0"));
    EXPECT_LT(IndexOf("I 01 00000000-000004AF"), IndexOf("L 01 k2"));
    EXPECT_LT(IndexOf("L 01 k2"), IndexOf("X 01>02 l1"));
    EXPECT_EQ(product.parameters, block);
    EXPECT_EQ(State().parameterAddress, 0x1000u);
    EXPECT_EQ(State().parameterEndAddress, 0x17FFu);
    // Back in the product: nothing is left in the work folder.
    EXPECT_FALSE(Exists(parameterFile));
    EXPECT_FALSE(Exists(folder + "/parameter.pending"));
}

TEST_F(ParameterBackupTest, OptionOffTouchesNoParameters)
{
    State().backupParameters = false;
    ConnectedEngine(LinkTcp);
    ASSERT_EQ(controller.UpdateTargets(), 1);
    EXPECT_EQ(product.CountEvents("S 01 k2"), 0u);
    EXPECT_EQ(product.CountEvents("L 01 k2"), 0u);
    EXPECT_FALSE(Exists(parameterFile));
}

TEST_F(ParameterBackupTest, OtherTargetsNeverTouchTheBlock)
{
    State().targetSelected[0] = false;
    ConnectedEngine(LinkTcp);
    ASSERT_EQ(controller.UpdateTargets(), 1);
    EXPECT_EQ(product.CountEvents("S 01 k2"), 0u);
    EXPECT_EQ(product.CountEvents("D "), 0u);
}

// A disk that takes only part of the block: target 01 must not be written.
TEST_F(ParameterBackupTest, ShortWriteFailsTheRowBeforeAnythingIsWritten)
{
    ConnectedEngine(LinkTcp);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = controller.UpdateTargets();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(product.CountEvents("S 01 k2"), 1u);
    EXPECT_EQ(product.CountEvents("L 01 k0"), 0u);
    EXPECT_EQ(product.CountEvents("P "), 0u);
    EXPECT_FALSE(Exists(parameterFile));  // no half block left behind
    EXPECT_FALSE(Exists(folder + "/parameter.pending"));
    EXPECT_EQ(product.parameters, block);
    EXPECT_THAT(State().resultDetail, HasSubstr("parameter.bin cannot be written in " + folder + ": File too large"));
}

// A full file system at the backup: the run's "Update Failed!" says which
// file, where, and the system's reason, and nothing in the product changed.
TEST_F(ParameterBackupTest, FullDiskAtTheBackupIsNamedAfterTheResult)
{
    // /dev/full takes the file and fails its writes with ENOSPC.
    ASSERT_EQ(symlink("/dev/full", parameterFile.c_str()), 0);
    State().targetsSelected = 2;
    controller.RunUpdate();

    EXPECT_THAT(controller.results, ::testing::ElementsAre(ResultFailed));
    ASSERT_EQ(controller.resultTexts.size(), 1u);
    EXPECT_EQ(controller.resultTexts[0], "Update Failed!\nparameter.bin cannot be written in " + folder +
                                             ": No space left on device; nothing in the product was erased");
    EXPECT_EQ(product.CountEvents("L 01 k0"), 0u);
    EXPECT_EQ(product.parameters, block);
    EXPECT_FALSE(Exists(parameterFile));
    EXPECT_FALSE(Exists(folder + "/parameter.pending"));
    EXPECT_TRUE(State().resultDetail.empty()) << "the next result says nothing of it";
}

TEST_F(ParameterBackupTest, MissingWorkFolderFailsTheRowBeforeAnythingIsWritten)
{
    State().package.workFolder = folder + "/gone";
    ConnectedEngine(LinkTcp);
    EXPECT_EQ(controller.UpdateTargets(), 0);
    EXPECT_EQ(product.CountEvents("L 01 k0"), 0u);
}

TEST_F(ParameterBackupTest, BlockThatWasNotRestoredIsKeptAndNeverReplaced)
{
    product.faults["D 01"].errorCode = 0xE6;
    ConnectedEngine(LinkTcp);
    EXPECT_EQ(controller.UpdateTargets(), 0);

    // Target 01 is written, its settings are only in the file now.
    EXPECT_EQ(product.FlashBytes(1, 0, 1200), image1);
    EXPECT_EQ(ReadFile(parameterFile), block);
    KeptBlock kept;
    ASSERT_EQ(FindKeptBlock(folder, kept), 1);
    EXPECT_TRUE(kept.markParsed) << kept.markError;
    ASSERT_FALSE(controller.progress.empty());
    EXPECT_THAT(controller.progress.back().text, HasSubstr(parameterFile));

    // Quit deletes the work files: the block stays.
    DeleteWorkFiles(State().package);
    EXPECT_TRUE(Exists(parameterFile));

    // A second run with the backup on must not read the (now reset) block
    // over the kept one.
    product.faults.clear();
    product.parameters.assign(block.size(), 0xFF);
    product.events.clear();
    EXPECT_EQ(controller.UpdateTargets(), 0);
    EXPECT_EQ(product.CountEvents("S 01 k2"), 0u);
    EXPECT_EQ(product.CountEvents("L 01 k0"), 0u);
    EXPECT_EQ(ReadFile(parameterFile), block);
}

TEST_F(ParameterBackupTest, KeptBlockSurvivesIntoALaterSession)
{
    product.faults["D 01"].errorCode = 0xE6;
    ConnectedEngine(LinkTcp);
    EXPECT_EQ(controller.UpdateTargets(), 0);
    controller.ReleaseEngines();

    // A new program start over the same work folder.
    CControllerHarness later(clock, product);
    later.State() = ControllerState{};
    later.State().package = State().package;
    later.State().package.parameterFilePath.clear();
    later.State().targetSelected = State().targetSelected;
    later.State().backupParameters = true;
    EXPECT_EQ(later.StartEngine(LinkTcp).Open(TcpAddress("127.0.0.2", 5000)), 1);
    product.faults.clear();
    product.parameters.assign(block.size(), 0xFF);
    product.events.clear();

    EXPECT_EQ(later.UpdateTargets(), 0);
    EXPECT_EQ(product.CountEvents("S 01 k2"), 0u);
    EXPECT_EQ(ReadFile(parameterFile), block);
}

TEST_F(ParameterBackupTest, RestoreFailsWhenTheFileWasRemoved)
{
    ConnectedEngine(LinkTcp);
    ASSERT_EQ(controller.BackupParameters(), 1);
    std::remove(parameterFile.c_str());
    EXPECT_EQ(controller.RestoreParameters(), 0);
    EXPECT_EQ(product.CountEvents("L 01 k2"), 0u);
}

TEST_F(ParameterBackupTest, ParameterFileLongerThanABlockIsRefused)
{
    ConnectedEngine(LinkTcp);
    ASSERT_EQ(controller.BackupParameters(), 1);
    {
        std::ofstream out(parameterFile, std::ios::binary | std::ios::trunc);
        std::vector<char> big(MaxImageSize + 1, 'x');
        out.write(big.data(), std::streamsize(big.size()));
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[MaxImageSize]);
    uint32_t count = 99;
    EXPECT_EQ(controller.ReadParameterFile(buffer.get(), &count), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
