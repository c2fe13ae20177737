/*
 * Keeps run records as JSON files in a folder beside the database and reads them back.
 * SpoolRunRecord checks the folder, writes SpoolText's output to a hidden partial file and renames
 * it into place, so a reader sees whole records. SpooledRunRecords checks the folder and each file
 * again before RunRecordOfSpoolText parses it, and reports what it skips. Both directions walk the
 * same column tables, so a column's name is its JSON key. Reading removes nothing; that takes a
 * separate call to RemoveSpooledRun.
 */
#include "app/history/history_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/history/history_columns.h"

namespace {

using namespace history_columns;
using Json = nlohmann::json;

constexpr const char* SpoolSuffix = ".json";
// Far above any record (a run's texts are a few KiB); a bigger file is no record of ours.
constexpr off_t LargestSpoolFile = 16 << 20;

// Each column's field is a variant of pointers to members; std::visit picks the one held, so a
// single loop writes strings and numbers alike.
template <typename Record, size_t N>
Json FieldsJson(const Column<Record> (&columns)[N], const Record& record)
{
    Json object = Json::object();
    for (const Column<Record>& column : columns)
        std::visit([&](auto member) { object[column.name] = record.*member; }, column.field);
    return object;
}

// The reverse of FieldsJson. A key that is missing or holds the wrong JSON type leaves the member
// as it was, so a record with fewer columns still reads.
template <typename Record, size_t N>
void ReadFields(const Column<Record> (&columns)[N], const Json& object, Record& record)
{
    for (const Column<Record>& column : columns) {
        const auto found = object.find(column.name);
        if (found == object.end()) continue;
        std::visit(
            [&](auto member) {
                using Value = std::decay_t<decltype(record.*member)>;
                if constexpr (std::is_same_v<Value, std::string>) {
                    if (found->is_string()) record.*member = found->template get<std::string>();
                } else {
                    // Any JSON number is accepted and converted to the member's own type.
                    if (found->is_number()) record.*member = found->template get<Value>();
                }
            },
            column.field);
    }
}

// Root's files pass too, so a record left by a run as root can be taken in by an ordinary user.
bool IsOwnEnough(const struct stat& info) { return info.st_uid == geteuid() || info.st_uid == 0; }

// Keeps only letters, digits and hyphens, so the name can hold no slash or dot and stays inside
// the folder: "a/b.1-2" becomes "ab1-2". A uid with none of these gives "run".
std::string FileNameOf(const std::string& uid)
{
    std::string name;
    for (char c : uid)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') name += c;
    return name.empty() ? std::string("run") : name;
}

// The folder when it is this user's and closed to others' writing; empty with error otherwise.
bool CheckFolder(const std::string& folder, std::string& error)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
    // test below.
    if (lstat(folder.c_str(), &info) != 0) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    // 022 is the write bit of group and others: mode 0755 passes, 0775 does not (0775 & 022 is
    // 020).
    if (!S_ISDIR(info.st_mode) || !IsOwnEnough(info) || (info.st_mode & 022) != 0) {
        error = folder + " is not a folder of this user's closed to the others";
        return false;
    }
    return true;
}

// Gives an empty list when the folder cannot be opened. Sorting makes the order independent of
// readdir's.
std::vector<std::string> SpooledFileNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The leading dot rules out ".", ".." and the partial files of SpoolRunRecord. The
            // length test comes before compare so that the subtraction cannot wrap around.
            if (name[0] == '.' || name.size() <= std::strlen(SpoolSuffix) ||
                name.compare(name.size() - std::strlen(SpoolSuffix), std::string::npos, SpoolSuffix) != 0)
                continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string HistorySpoolFolder(const std::string& database) { return database + ".spool"; }

std::string SpoolText(const RunRecord& record)
{
    Json object = FieldsJson(RunColumns, record);
    object["warnings"] = record.warnings;
    Json targets = Json::array();
    for (const TargetRunRecord& target : record.targets) targets.push_back(FieldsJson(TargetColumns, target));
    object["targets"] = targets;
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw and the record would not be written.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int RunRecordOfSpoolText(const std::string& text, RunRecord& record)
{
    // With exceptions off, a text that does not parse gives a discarded value, which is not an
    // object and so ends in 0. The uid is the one column a record must have.
    const Json object = Json::parse(text, nullptr, false);
    if (!object.is_object() || !object.contains("uid") || !object["uid"].is_string() ||
        object["uid"].get<std::string>().empty())
        return 0;
    // Cleared only after the checks: on 0 the caller's record is untouched, and on 1 nothing of
    // its former content remains.
    record = RunRecord{};
    ReadFields(RunColumns, object, record);
    if (const auto warnings = object.find("warnings"); warnings != object.end() && warnings->is_array())
        for (const Json& warning : *warnings)
            if (warning.is_string()) record.warnings.push_back(warning.get<std::string>());
    if (const auto targets = object.find("targets"); targets != object.end() && targets->is_array())
        for (const Json& row : *targets) {
            if (!row.is_object()) continue;
            TargetRunRecord target;
            ReadFields(TargetColumns, row, target);
            record.targets.push_back(std::move(target));
        }
    return 1;
}

int SpoolRunRecord(const std::string& database, const RunRecord& record, std::string& file, std::string& error)
{
    const std::string folder = HistorySpoolFolder(database);
    // A folder that already exists is fine here, but its owner and mode are unknown, hence
    // CheckFolder next.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + std::strerror(errno);
        return 0;
    }
    if (!CheckFolder(folder, error)) return 0;
    file = folder + "/" + FileNameOf(record.uid) + SpoolSuffix;
    // The partial file lies in the same folder because rename cannot cross file systems. The
    // process id keeps two processes from writing to the same one.
    const std::string partial = folder + "/." + FileNameOf(record.uid) + ".part-" + std::to_string(getpid());
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = partial + ": " + std::strerror(errno);
        return 0;
    }
    const std::string text = SpoolText(record);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // simply repeated.
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += size_t(wrote);
    }
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for content that never reached the disk.
    const bool written = done == text.size() && fsync(fd) == 0;
    // close and unlink may change errno, so the reason for a failed write or fsync is kept here; a
    // failed rename is reported from errno itself.
    const int saved = errno;
    close(fd);
    // rename replaces an earlier file of the same name in one step, so spooling a uid again leaves
    // one file.
    if (!written || rename(partial.c_str(), file.c_str()) != 0) {
        error = file + ": " + std::strerror(written ? errno : saved);
        unlink(partial.c_str());
        return 0;
    }
    return 1;
}

// Counts by name alone, so it may include files that SpooledRunRecords would report as problems.
size_t SpooledRunCount(const std::string& database) { return SpooledFileNames(HistorySpoolFolder(database)).size(); }

std::vector<SpooledRun> SpooledRunRecords(const std::string& database, std::vector<std::string>& problems)
{
    std::vector<SpooledRun> runs;
    const std::string folder = HistorySpoolFolder(database);
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return runs;  // nothing ever waited
    std::string error;
    if (!CheckFolder(folder, error)) {
        problems.push_back(error);
        return runs;
    }
    for (const std::string& name : SpooledFileNames(folder)) {
        const std::string file = folder + "/" + name;
        // O_NONBLOCK keeps the open from hanging on a FIFO with no writer. The checks below use
        // fstat on the descriptor, so they hold for the very file that is read, even if the name
        // is replaced meanwhile.
        const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat held {};
        if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !IsOwnEnough(held) ||
            (held.st_mode & 022) != 0 || held.st_size > LargestSpoolFile) {
            problems.push_back(file + " is not a record of this user's; left where it is");
            if (fd >= 0) close(fd);
            continue;
        }
        // The size was limited above, which bounds this allocation. A file that shrinks before it
        // is read leaves done short and is reported as a problem.
        std::string text(size_t(held.st_size), '\0');
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t got = read(fd, text.data() + done, text.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += size_t(got);
        }
        close(fd);
        SpooledRun run;
        run.file = file;
        if (done != text.size() || !RunRecordOfSpoolText(text, run.record)) {
            problems.push_back(file + " does not read as a run's record; left where it is");
            continue;
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// Expects the path as SpooledRun::file carries it. Until the file is gone, each reading of the
// folder returns its run again.
void RemoveSpooledRun(const std::string& file) { unlink(file.c_str()); }
