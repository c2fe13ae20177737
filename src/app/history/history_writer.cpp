/*
 * Writes run records to the history database from a thread of its own, so that handing one over
 * costs a map update under a lock. Write puts the newest record of a uid into pending_; Loop
 * copies the map, works on the copy unlocked through Attempt, and then settles the outcomes under
 * the lock. Finish waits for pending_ to empty, stops and joins the thread, and hands what is left
 * to Spool. The mutex guards pending_, the generation and the two end flags, while the database,
 * the digests and the spool flags belong to the thread.
 */
#include "app/history/history_writer.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/history/history_files.h"
#include "app/history/history_spool.h"
#include "platform/program_folder.h"
#include "platform/file_system.h"
#include "package/signature_crypto.h"

namespace {

// Between attempts at a database that will not take a record yet.
constexpr std::chrono::milliseconds FirstRetryDelay{50};
constexpr std::chrono::milliseconds LongestRetryDelay{2000};
// Twenty stations that end together may meet a lock once or twice; only a
// failure that lasts is said (and noted in the record).
constexpr int FailuresBeforeSaying = 3;

// The stamp holds no colon or space, as in 20261218T064500Z, because it is handed over for the
// name of a file set aside.
std::string UtcStamp()
{
    const std::time_t now = std::time(nullptr);
    const std::tm utc = UtcTimeOf(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string HexOf(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Size and SHA-256 of a file; size -1 when it cannot be read.
std::pair<int64_t, std::string> FileDigest(const std::string& path)
{
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return {-1, std::string()};
    signature_crypto::CSha256 state;
    // 64 KiB kept off the stack, one buffer per thread.
    static thread_local unsigned char buffer[1 << 16];
    int64_t size = 0;
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        state.Add(buffer, got);
        size += int64_t(got);
    }
    // A read error ends the loop just as the end of the file does, so it is asked for before the
    // file is closed; a digest of half a file must not pass for the whole.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return {-1, std::string()};
    unsigned char digest[signature_crypto::CSha256::DigestSize];
    state.Finish(digest);
    return {size, HexOf(digest, sizeof digest)};
}

}  // namespace

std::string DefaultHistoryPath() { return ProgramFolder() + "history.sqlite"; }

std::unique_ptr<CHistoryWriter> MakeHistoryWriter(const std::string& path, const std::string& program,
                                                  std::string& error)
{
    if (!HistoryInBuild()) {
        error = HistoryUnavailableText;
        return nullptr;
    }
    return std::make_unique<CHistoryWriter>(path.empty() ? DefaultHistoryPath() : path, program);
}

CHistoryWriter::CHistoryWriter(std::string path, std::string program, std::FILE* messages)
    : path_(std::move(path)), program_(std::move(program)), messages_(messages)
{
    // Set before the thread starts, because the thread hands opening_ to the database, whose lock
    // wait watches this flag.
    opening_.stop = &stopWaiting_;
    thread_ = std::thread([this] { Loop(); });
}

CHistoryWriter::~CHistoryWriter() { Finish(); }

void CHistoryWriter::Write(const RunRecord& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    // A newer record replaces the waiting one of the same uid, but its failure count and first
    // error stay. The new generation tells Loop that a write under way holds an older state.
    Pending& pending = pending_[record.uid];
    pending.record = record;
    pending.generation = ++generation_;
    changed_.notify_all();
}

void CHistoryWriter::Say(const std::string& text)
{
    if (!messages_) return;
    std::fprintf(messages_, "%s: %s\n", program_.c_str(), text.c_str());
    std::fflush(messages_);
}

bool CHistoryWriter::Finish(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_) return true;
    changed_.wait_for(lock, limit, [&] { return pending_.empty(); });
    const bool written = pending_.empty();
    // A wait for another process's lock ends now; the thread gives up at once.
    stopWaiting_ = true;
    stopping_ = true;
    finished_ = true;
    changed_.notify_all();
    // Loop takes the mutex again to settle its outcomes, so joining with it held would deadlock. A
    // write that still succeeds meanwhile leaves pending_ and is not spooled, though the result
    // stays false.
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    for (const auto& [uid, pending] : pending_) Say(Spool(pending));
    pending_.clear();
    return written;
}

std::string CHistoryWriter::Spool(const Pending& pending)
{
    RunRecord record = pending.record;
    // No first error means that no attempt had come back with a failure before the time ran out.
    const std::string reason = pending.firstError.empty() ? std::string("it was busy") : pending.firstError;
    const std::string run = "the " + record.command + " run begun " + record.started;
    std::string file;
    std::string error;
    record.note = "written late: the history would not take it when the run ended (" + reason +
                  "), so it waited in the spool";
    if (!SpoolRunRecord(path_, record, file, error))
        return "the run history " + path_ + " could not be written (" + reason + "): " + run +
               " is not recorded there (nor kept beside it: " + error + ")";
    return "the run history " + path_ + " could not be written (" + reason + "): " + run + " is kept in " + file +
           " and goes into the history with the next run that writes it";
}

void CHistoryWriter::TakeSpool()
{
    // Set first and taken back when the database will not store a record now, so that a later
    // opening tries the spool again. A refused record keeps its file and the loop goes on to the
    // next.
    spoolTaken_ = true;
    std::vector<std::string> problems;
    for (SpooledRun& run : SpooledRunRecords(path_, problems)) {
        if (stopWaiting_) break;
        std::string error;
        const HistoryWrite status = database_->Store(run.record, error);
        if (status == HistoryWrite::Written) {
            // Removed after the commit: a process killed in between leaves the record in both
            // places, and storing the same uid again just updates its row.
            RemoveSpooledRun(run.file);
        } else if (status != HistoryWrite::Refused) {
            spoolTaken_ = false;  // the next attempt tries again
            break;
        }
    }
    if (spoolProblemsSaid_) return;
    spoolProblemsSaid_ = !problems.empty();
    for (const std::string& problem : problems) Say("the run history's spool: " + problem);
}

void CHistoryWriter::FillPackageDigest(RunRecord& record)
{
    if (record.packagePath.empty() || !record.packageSha256.empty()) return;
    auto found = digests_.find(record.packagePath);
    // Attempts work on copies of the record, so the digest is kept by path and a retry does not
    // read the package again. A failed read is kept too, as size -1 with no hash.
    if (found == digests_.end()) found = digests_.emplace(record.packagePath, FileDigest(record.packagePath)).first;
    record.packageSize = found->second.first;
    record.packageSha256 = found->second.second;
}

void CHistoryWriter::SetAside(const std::string& reason)
{
    // The connection is closed before its file is moved.
    database_.reset();
    std::string aside;
    std::string error;
    // Only the process that still finds the damaged file under the name moves it.
    if (SetAsideHistoryFile(path_, opening_.file, UtcStamp(), aside, error))
        Say("the run history " + path_ + " is damaged (" + reason + "); it is set aside as " + aside +
            " and a new one is started");
    else if (!error.empty())
        Say("the run history " + path_ + " is damaged (" + reason + ") and cannot be set aside: " + error);
}

HistoryWrite CHistoryWriter::Attempt(RunRecord& record, std::string& error)
{
    FillPackageDigest(record);
    // The second round is for the new database after a damaged one was set aside. If that one
    // reports damage as well, the record waits for a later retry.
    for (int round = 0; round < 2; ++round) {
        HistoryWrite status = HistoryWrite::Written;
        if (!database_) {
            database_ = OpenHistoryDatabase(path_, true, status, error, &opening_);
            if (database_ && !spoolTaken_) TakeSpool();
        }
        if (database_) status = database_->Store(record, error);
        // After a failure the next attempt opens the file afresh and goes through its checks
        // again.
        if (status != HistoryWrite::Written) database_.reset();
        if (status != HistoryWrite::SetAside) return status;
        SetAside(error);
        record.note = "a damaged history was set aside before this run was written (" + error + ")";
    }
    return HistoryWrite::Retry;
}

void CHistoryWriter::Loop()
{
    std::chrono::milliseconds delay{0};
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        // During a retry delay a newly handed-over record does not end the wait; only stopping
        // does.
        if (delay.count() > 0)
            changed_.wait_for(lock, delay, [&] { return stopping_; });
        else
            changed_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        if (pending_.empty()) {
            delay = std::chrono::milliseconds{0};
            continue;
        }
        // The records as they stand; the run may hand over newer ones meanwhile.
        std::map<std::string, Pending> work = pending_;
        lock.unlock();
        std::map<std::string, std::pair<HistoryWrite, std::string>> outcomes;
        for (auto& [uid, pending] : work) {
            RunRecord record = pending.record;
            if (pending.failures >= FailuresBeforeSaying && record.note.empty())
                record.note = "written late, after " + std::to_string(pending.failures) +
                              " failed attempts (first: " + pending.firstError + ")";
            std::string error;
            const HistoryWrite status = Attempt(record, error);
            outcomes[uid] = {status, error};
            if (status == HistoryWrite::Retry) break;  // the others would meet the same database
        }
        lock.lock();
        bool retry = false;
        for (const auto& [uid, outcome] : outcomes) {
            auto found = pending_.find(uid);
            if (found == pending_.end()) continue;
            Pending& pending = found->second;
            switch (outcome.first) {
            case HistoryWrite::Written:
                // Erased only if nothing newer came during the write; otherwise the newer record
                // stays and goes out in the next pass.
                if (pending.generation == work[uid].generation) pending_.erase(found);
                break;
            case HistoryWrite::Refused:
                Say("the run history " + path_ + " is left alone: " + outcome.second + "; the " +
                    pending.record.command + " run is not recorded there");
                // A refused record is dropped here, so Finish will not spool it.
                pending_.erase(found);
                break;
            case HistoryWrite::Retry:
            case HistoryWrite::SetAside:
                if (pending.failures == 0) pending.firstError = outcome.second;
                // Equality, not "at least": the message comes once per waiting uid, at the third
                // failure.
                if (++pending.failures == FailuresBeforeSaying) {
                    Say("the run history " + path_ + " could not be written (" + pending.firstError +
                        "); trying again in the background");
                }
                retry = true;
                break;
            }
        }
        changed_.notify_all();
        // The delays run 50, 100, 200, 400, 800, 1600 and then 2000 ms; a pass without a retry
        // sets them back to none.
        delay = retry ? std::min(LongestRetryDelay, delay.count() == 0 ? FirstRetryDelay : delay * 2)
                      : std::chrono::milliseconds{0};
    }
}
