#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "automatic/full_shared_memory.h"
#include "automatic/private_table.h"
#include "package/station_table.h"

namespace {

// Each test gets a table of its own, so the tests run side by side.
class StationTableTest : public ::testing::Test {
protected:
    // The table's bytes as another process sees them.
    std::string RawBytes() const
    {
        // Opened without O_CREAT, so looking at the table cannot bring it into being. An empty
        // string therefore means that the table is missing or shorter than its full size.
        int fd = shm_open(name_.c_str(), O_RDONLY, 0);
        if (fd < 0) return std::string();
        std::string bytes(StationTableSize, '\0');
        ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
        close(fd);
        return n == static_cast<ssize_t>(StationTableSize) ? bytes : std::string();
    }
    PrivateStationTable table_{"kestrune-test"};
    // Bound to a member of table_, so it must stay declared after it: members are initialised in
    // the order of declaration.
    const std::string& name_ = table_.Name();
};

// The object's memory is taken when it is opened: a full /dev/shm is found
// there, said with the mend, and no empty table is left for readers.
TEST_F(StationTableTest, FullSharedMemoryIsFoundWhenTheTableIsOpened)
{
    const int status = RunWithFullSharedMemory([this] {
        CStationTable table;
        if (table.Open() != 0) return 1;
        if (errno != ENOSPC) return 2;
        if (table.Refusal() != name_ + " cannot be given its 11280 bytes: No space left on device; free space in "
                                       "/dev/shm (df /dev/shm) and start the station again")
            return 3;
        if (shm_open(name_.c_str(), O_RDONLY, 0) >= 0) return 4;
        return 0;
    });
    if (status == FullSharedMemoryUnavailable) GTEST_SKIP() << "no mount namespace for a /dev/shm of the test's own";
    EXPECT_EQ(status, 0);
}

TEST_F(StationTableTest, NameFromEnvironmentOrDefault)
{
    EXPECT_EQ(StationTableName(), name_);
    // Only the name is asked for once the variable is gone. Opening a table at this point would
    // reach the default one, which other processes may share.
    unsetenv(StationTableNameVariable);
    EXPECT_EQ(StationTableName(), "/UpdateInformation");
}

TEST_F(StationTableTest, FieldsLandAtTheirOffsets)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    ASSERT_EQ(table.SetStatusText(3, "Updating..."), 1);
    ASSERT_EQ(table.SetErrorText(3, "No[03],Target[MAIN]"), 1);
    ASSERT_EQ(table.SetCaption(3, "01/02 MAIN"), 1);
    // Four different bytes make the byte order visible: the value must lie in memory as 04 03 02
    // 01, low byte first. The -2 for station 20 checks the sign in the same way, as FE FF FF FF.
    ASSERT_EQ(table.SetProgress(3, 0x01020304), 1);
    ASSERT_EQ(table.SetProgress(20, -2), 1);

    std::string bytes = RawBytes();
    ASSERT_EQ(bytes.size(), 11280u);
    // Station 3 starts at 564 * 2 = 1128. Within a record the status text takes bytes 0 to 15, the
    // error text 16 to 527, the caption 528 to 559 and the progress 560 to 563. Other processes
    // read the table by these offsets, so moving a field breaks them.
    const std::size_t base = 564 * 2;
    // The explicit lengths keep the terminating zero in the comparison: "Updating..." has 11
    // characters and 12 bytes are compared.
    EXPECT_EQ(bytes.substr(base, 12), std::string("Updating...\0", 12));
    EXPECT_EQ(bytes.substr(base + 16, 20), std::string("No[03],Target[MAIN]\0", 20));
    EXPECT_EQ(bytes.substr(base + 528, 11), std::string("01/02 MAIN\0", 11));
    EXPECT_EQ(bytes.substr(base + 560, 4), std::string("\x04\x03\x02\x01", 4));
    // 564 * 19 + 560 = 11276, so these are the last four bytes of the table.
    EXPECT_EQ(bytes.substr(564 * 19 + 560, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    // Nothing outside the two records was touched.
    EXPECT_EQ(bytes.substr(0, base), std::string(base, '\0'));
    EXPECT_EQ(ProgressOf(*table.Record(3)), 0x01020304);
    EXPECT_EQ(ProgressOf(*table.Record(20)), -2);
}

TEST_F(StationTableTest, ClearRecordZeroesOnlyThatStation)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    // Stations 4 and 6 are filled as well, so that a clear reaching past either end of record 5
    // would damage a neighbour.
    for (int station : {4, 5, 6}) {
        table.SetStatusText(station, "ERROR");
        table.SetErrorText(station, "No[05],Target[ID:07],Process[Update of target],Error[x]");
        table.SetCaption(station, "ID:07");
        table.SetProgress(station, 37);
    }
    ASSERT_EQ(table.ClearRecord(5), 1);
    std::string bytes = RawBytes();
    // Record 5 covers bytes 2256 to 2819, and all of them must be zero, including those behind the
    // old texts' terminators.
    EXPECT_EQ(bytes.substr(564 * 4, 564), std::string(564, '\0'));
    EXPECT_EQ(FieldText(table.Record(4)->statusText, StatusTextSize), "ERROR");
    EXPECT_EQ(ProgressOf(*table.Record(6)), 37);
}

TEST_F(StationTableTest, TextsCutToTheirWidthsAndTerminated)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    // Fill with bytes first, so that a missing terminator or tail would show.
    std::string filler(600, 'x');
    table.SetStatusText(1, filler.c_str());
    table.SetErrorText(1, filler.c_str());
    table.SetCaption(1, filler.c_str());
    StationRecord r = *table.Record(1);
    // The 600 characters are cut to one less than the field's width, which leaves the last byte
    // for the terminator: 15 of 16 here, 511 of 512 and 31 of 32 below.
    EXPECT_EQ(std::string(r.statusText, 16), std::string(15, 'x') + '\0');
    EXPECT_EQ(std::string(r.errorText, 512), std::string(511, 'x') + '\0');
    EXPECT_EQ(std::string(r.captionText, 32), std::string(31, 'x') + '\0');

    table.SetStatusText(1, "Reboot(Nomal Mode)...");
    r = *table.Record(1);
    // The first 15 characters end in the middle of a word, "Reboot(Nomal Mo", and byte 16 is the
    // terminator.
    EXPECT_EQ(std::string(r.statusText, 16), std::string("Reboot(Nomal Mo\0", 16));
    table.SetCaption(1, "ID:07");
    r = *table.Record(1);
    // A short text must also wipe the rest of its field: 5 characters and 27 zeros make 32, with
    // none of the earlier filler left behind.
    EXPECT_EQ(std::string(r.captionText, 32), "ID:07" + std::string(27, '\0'));
    // The progress beside the caption is not overwritten by it.
    EXPECT_EQ(ProgressOf(r), 0);
}

TEST_F(StationTableTest, StationsOutsideOneToTwentyRefused)
{
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    // 0 and 21 lie directly beside the valid range. Used unchecked, 0 would address bytes before
    // the table and 21 the bytes just past its end.
    for (int station : {0, -1, 21, 99, 1000000}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(table.ClearRecord(station), 0);
        EXPECT_EQ(table.SetStatusText(station, "SUCCESS"), 0);
        EXPECT_EQ(table.SetErrorText(station, "x"), 0);
        EXPECT_EQ(table.SetCaption(station, "x"), 0);
        EXPECT_EQ(table.SetProgress(station, 1), 0);
        EXPECT_FALSE(table.Record(station));
    }
    // The full-size string also proves that the table exists, since RawBytes would return an empty
    // one otherwise.
    EXPECT_EQ(RawBytes(), std::string(StationTableSize, '\0'));
}

TEST_F(StationTableTest, NotOpenWritesNothing)
{
    CStationTable table;
    EXPECT_EQ(table.SetStatusText(1, "SUCCESS"), 0);
    EXPECT_EQ(table.ClearRecord(1), 0);
    EXPECT_EQ(RawBytes(), "");  // and it did not create the table either
}

TEST_F(StationTableTest, SharedBetweenOpenersAndOwnerGroupOnly)
{
    CStationTable station1;
    CStationTable station2;
    ASSERT_EQ(station1.Open(), 1);
    ASSERT_EQ(station2.Open(), 1);
    station2.SetStatusText(2, "SUCCESS");
    EXPECT_EQ(FieldText(station1.Record(2)->statusText, StatusTextSize), "SUCCESS");

    struct stat info;
    int fd = shm_open(name_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    // shm_open applies the process's umask to the mode it is given, so a common umask of 022 would
    // cut 0660 down to 0640 and shut the group out from writing. The test asks for exactly 0660.
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_size, 11280);
}

// An object found under the table's name is used only when it is fit to be
// the table: this user's or root's, no more open than 0660, of the table's
// size (or, for a station, still empty: its creator about to size it). A
// reader takes only what a station would use, and only whole.
enum class Planted { Object, Fifo, Directory, Link };

struct FoundObject {
    const char* name;
    off_t size;
    mode_t mode;
    uid_t owner;                // 0: this process's user
    Planted planted;            // what lies under the name
    const char* refusal;        // the station's; nullptr: used
    const char* readerRefusal;  // nullptr: read
};

const FoundObject foundObjects[] = {
    {"ours_empty_is_sized", 0, 0660, 0, Planted::Object, nullptr, " is cut short (0 bytes, not 11280)"},
    {"ours_stricter_mode", 11280, 0600, 0, Planted::Object, nullptr, nullptr},
    {"open_to_everyone", 11280, 0666, 0, Planted::Object, " is open to others (mode 0666, where the tool makes 0660)",
     " is open to others (mode 0666, where the tool makes 0660)"},
    {"executable", 11280, 0770, 0, Planted::Object, " is open to others (mode 0770, where the tool makes 0660)",
     " is open to others (mode 0770, where the tool makes 0660)"},
    {"smaller", 100, 0660, 0, Planted::Object, " is cut short (100 bytes, not 11280)",
     " is cut short (100 bytes, not 11280)"},
    {"larger", 20000, 0660, 0, Planted::Object, " is 20000 bytes, not 11280", " is 20000 bytes, not 11280"},
    {"another_users", 11280, 0660, 65534, Planted::Object, " belongs to user 65534, not to this user or root",
     " belongs to user 65534, not to this user or root"},
    {"fifo", 0, 0660, 0, Planted::Fifo, " is not a shared-memory object", " is not a shared-memory object"},
    {"directory", 0, 0770, 0, Planted::Directory, " is a directory, not a shared-memory object",
     " is a directory, not a shared-memory object"},
    {"symbolic_link", 0, 0660, 0, Planted::Link, " is a symbolic link, not a shared-memory object",
     " is a symbolic link, not a shared-memory object"},
};

class FoundObjectTest : public StationTableTest, public ::testing::WithParamInterface<FoundObject> {
protected:
    void TearDown() override
    {
        rmdir(("/dev/shm" + name_).c_str());
        unlink(("/dev/shm" + name_).c_str());
        shm_unlink((name_ + "-target").c_str());
    }
    std::string Refusal(const char* problem) const
    {
        const bool directory = GetParam().planted == Planted::Directory;
        return name_ + problem + "; remove it (rm " + (directory ? "-r " : "") + "/dev/shm" + name_ +
               ") and start the station again";
    }
};

TEST_P(FoundObjectTest, UsedOrRefusedWithTheReason)
{
    const FoundObject& c = GetParam();
    if (c.owner != 0 && geteuid() != 0) GTEST_SKIP() << "needs root to give the object away";
    const std::string path = "/dev/shm" + name_;
    switch (c.planted) {
    case Planted::Fifo: ASSERT_EQ(mkfifo(path.c_str(), c.mode), 0); break;
    case Planted::Directory: ASSERT_EQ(mkdir(path.c_str(), c.mode), 0); break;
    case Planted::Link: {
        // To a table of this user's that would be fit to use.
        const int fd = shm_open((name_ + "-target").c_str(), O_RDWR | O_CREAT, 0660);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, StationTableSize), 0);
        close(fd);
        ASSERT_EQ(symlink((path + "-target").c_str(), path.c_str()), 0);
        break;
    }
    case Planted::Object: {
        const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        if (c.size) ASSERT_EQ(pwrite(fd, "KEEP", 4, 0), 4);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.owner) ASSERT_EQ(fchown(fd, c.owner, c.owner), 0);
        close(fd);
        break;
    }
    }
    // A reader first, so that it meets the object as it was planted.
    CStationTable reader;
    if (!c.readerRefusal) {
        ASSERT_EQ(reader.OpenReadOnly(), 1);
        EXPECT_EQ(FieldText(reader.Record(1)->statusText, StatusTextSize), "KEEP");
    } else {
        errno = 0;
        EXPECT_EQ(reader.OpenReadOnly(), 0);
        EXPECT_EQ(errno, EACCES);
        EXPECT_FALSE(reader.HasMapping());
        EXPECT_EQ(reader.Refusal(), Refusal(c.readerRefusal));
    }

    CStationTable table;
    if (!c.refusal) {
        ASSERT_EQ(table.Open(), 1);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 11280);
        EXPECT_EQ(FieldText(table.Record(1)->statusText, StatusTextSize), c.size ? "KEEP" : "");
        return;
    }
    EXPECT_EQ(table.Open(), 0);
    EXPECT_FALSE(table.HasMapping());
    EXPECT_EQ(table.Refusal(), Refusal(c.refusal));
    EXPECT_EQ(table.SetStatusText(1, "SUCCESS"), 0);
    if (c.planted != Planted::Object) return;
    // Left as it was found.
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, c.size);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoundObjectTest, ::testing::ValuesIn(foundObjects),
                         [](const ::testing::TestParamInfo<FoundObject>& p) { return std::string(p.param.name); });

// Whoever may write the table may also cut it short: a station's next store
// must neither fault (SIGBUS through a mapping) nor fail, and a reader must
// say so instead of faulting.
TEST_F(StationTableTest, TableCutShortUnderItsUsers)
{
    CStationTable writer;
    ASSERT_EQ(writer.Open(), 1);
    ASSERT_EQ(writer.SetStatusText(4, "Updating..."), 1);
    CStationTable reader;
    ASSERT_EQ(reader.OpenReadOnly(), 1);

    const int fd = shm_open(name_.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // The cut is made through a third descriptor, which stays open so that the later fstat looks
    // at this very object and would not be misled by a new one under the same name.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    errno = 0;
    // The reader keeps its opening and must notice the missing bytes on each read. errno is
    // cleared just before, so ENODATA can only come from this call.
    EXPECT_FALSE(reader.Record(4));
    EXPECT_EQ(errno, ENODATA);

    StationRecord record{};
    CopyField(record.statusText, StatusTextSize, "SUCCESS");
    EXPECT_EQ(writer.StoreRecord(4, record), 1);
    // Grown back to the whole table, so that readers find it again.
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, 11280);
    // The same reader recovers without being opened again, because the store enlarged the existing
    // object and did not replace it.
    EXPECT_EQ(FieldText(reader.Record(4)->statusText, StatusTextSize), "SUCCESS");
    close(fd);
}

TEST_F(StationTableTest, TableOutlivesItsWriterAndReadsReadOnly)
{
    {
        // The inner scope destroys the writer before the reader opens. A shared-memory object
        // lasts until it is unlinked, so a station's last texts can still be read after its
        // process is gone.
        CStationTable writer;
        ASSERT_EQ(writer.Open(), 1);
        writer.SetStatusText(7, "ERROR");
    }
    CStationTable reader;
    ASSERT_EQ(reader.OpenReadOnly(), 1);
    EXPECT_EQ(FieldText(reader.Record(7)->statusText, StatusTextSize), "ERROR");
    // The store is refused by its return value, where writing through a read-only mapping would
    // fault.
    EXPECT_EQ(reader.SetStatusText(7, "SUCCESS"), 0);
    EXPECT_EQ(FieldText(reader.Record(7)->statusText, StatusTextSize), "ERROR");
}

TEST_F(StationTableTest, ReadOnlyOpenOfMissingTableSaysSo)
{
    CStationTable reader;
    errno = 0;
    EXPECT_EQ(reader.OpenReadOnly(), 0);
    // ENOENT lets a caller tell a table that does not exist yet from one that is there but
    // unusable. The read-only opening must not create it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(reader.HasMapping());
}

}  // namespace
