// The run history's database behind one narrow interface, so that a build
// without SQLite still builds (and says the history is not in it). The
// SQLite code lives in sqlite_history_database.cpp alone.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/run_record.h"

// What became of a write.
enum class HistoryWrite {
    Written,
    Retry,      // busy, locked, read-only, full, cannot open: it may work later
    SetAside,   // the file is damaged: it must be set aside and started again
    Refused,    // it never will (a newer schema): the record is not kept there
};

// Which runs a query returns, newest first.
struct HistoryFilter {
    std::string since;  // UTC ISO 8601: started at or after; empty for any
    std::string until;  // started before; empty for any
    std::string station;   // "03"; "-" for interactive runs
    std::string outcome;   // completed, failed, ...
    std::string package;   // a SHA-256 prefix (hex) or the package's file name
    int limit = 0;         // 0: every run
    bool brief = false;    // long texts (error, warnings, note ...) cut to their first BriefTextBytes
};

constexpr int BriefTextBytes = 256;

// How many update runs (update and /NN) that began in one UTC hour ended so.
struct HourOutcomeCount {
    std::string hour;     // "2026-12-18T06", as the runs' started begins
    std::string outcome;  // the run's outcome; "not-ended" for one without an end
    int count = 0;
};

constexpr const char* HistoryUnavailableText = "the run history is not in this build";
// The schema this program writes (PRAGMA user_version).
constexpr int HistorySchemaVersion = 1;

class IHistoryDatabase {
public:
    virtual ~IHistoryDatabase() = default;
    // The record's run row and target rows, replacing what its uid had.
    virtual HistoryWrite Store(const RunRecord& record, std::string& error) = 0;
    // 1 with the runs (without their target rows), 0 with error set.
    virtual int Query(const HistoryFilter& filter, std::vector<RunRecord>& runs, std::string& error) = 0;
    // One run with its target rows, by its number or a prefix of its uid: 1
    // found, 0 not found (error empty) or failed (error set).
    virtual int Find(const std::string& run, RunRecord& record, std::string& error) = 0;
    // The update runs begun since (UTC ISO 8601) counted by hour and outcome,
    // in the database: 1, or 0 with error set.
    virtual int CountUpdates(const std::string& since, std::vector<HourOutcomeCount>& counts, std::string& error) = 0;
    // A number that changes whenever another connection has changed the
    // database; -1 when it cannot be read.
    virtual int64_t ChangeCounter() = 0;
};

// Which file a path named when it was opened.
struct HistoryFileId {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// What a writer hands its database: a flag that ends any wait for a lock at
// once (the program is ending), and where the file's identity is kept.
struct HistoryOpening {
    const std::atomic<bool>* stop = nullptr;
    HistoryFileId file;
};

// False in a build without SQLite.
bool HistoryInBuild();
// Opens the database at path. For writing it is made when missing (0600), in
// WAL mode with a busy time-out; status says why not. For reading it must
// exist; a newer schema is read for the columns this program knows. Either
// way a file of another user's, one that others may write, or one with a
// trigger or a view (this program makes none) is Refused, and the schema can
// run no code. Null with error set when it cannot be opened.
std::unique_ptr<IHistoryDatabase> OpenHistoryDatabase(const std::string& path, bool forWriting, HistoryWrite& status,
                                                      std::string& error, HistoryOpening* opening = nullptr);
// The longest a write waits for another process's lock.
constexpr int HistoryBusyTimeoutMillis = 5000;
