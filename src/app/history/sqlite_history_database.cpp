// The run history in SQLite: one database for every station of the PC, in
// WAL mode so that readers never wait for a writer and twenty writers take
// turns under a busy time-out. Every write is one transaction, so a process
// killed in the middle leaves the database as it was before that write.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>

#include "app/history/history_columns.h"
#include "app/history/history_database.h"
#include "app/history/history_files.h"

namespace {

using namespace history_columns;

// A lock held by another process is waited for in steps this long.
constexpr auto BusyStep = std::chrono::milliseconds(10);

// The column names must match those in RunColumns and TargetColumns, from which the statements
// below are built; warnings is added by hand. The key of run_targets allows a target number once
// per run, so a record that repeats one fails as a whole.
const char* const SchemaSql =
    "CREATE TABLE IF NOT EXISTS runs ("
    " id INTEGER PRIMARY KEY,"
    " uid TEXT NOT NULL UNIQUE,"
    " started TEXT NOT NULL, ended TEXT, seconds REAL,"
    " host TEXT, station TEXT, program TEXT, program_version TEXT, command TEXT,"
    " link TEXT, address TEXT, frame_port INTEGER, baud INTEGER,"
    " check_mode TEXT, skip_same INTEGER, backup INTEGER, selected_targets TEXT,"
    " package_file TEXT, package_path TEXT, package_size INTEGER, package_sha256 TEXT,"
    " package_model TEXT, package_release TEXT, signer_key_id TEXT, trusted_comment TEXT,"
    " model_code TEXT, outcome TEXT NOT NULL, result INTEGER, result_text TEXT,"
    " failed_target INTEGER, failed_target_name TEXT, step TEXT, code TEXT, origin TEXT, error_text TEXT,"
    " warnings TEXT, note TEXT);"
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started);"
    "CREATE INDEX IF NOT EXISTS runs_by_station ON runs(station, started);"
    "CREATE TABLE IF NOT EXISTS run_targets ("
    " run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " target INTEGER NOT NULL, name TEXT, version_before TEXT, version_written TEXT,"
    " outcome TEXT NOT NULL, confirmed_by TEXT, check_kind TEXT, check_outcome TEXT,"
    " bytes INTEGER, seconds REAL,"
    " PRIMARY KEY (run, target));";

// Writes one field as the column table describes it: the variant holds a pointer to a member, and
// its type picks the branch. ReadField is the counterpart, and the two must agree on what NULL
// stands for.
template <typename Record>
void BindField(sqlite3_stmt* statement, int index, const Column<Record>& column, const Record& record)
{
    std::visit(
        [&](auto member) {
            const auto& value = record.*member;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>) {
                // An empty text is stored as NULL, which is why Query looks for runs without a
                // station with IS NULL.
                if (value.empty())
                    sqlite3_bind_null(statement, index);
                else
                    sqlite3_bind_text(statement, index, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<Value, double>) {
                sqlite3_bind_double(statement, index, value);
            } else {
                // With zeroIsNull a 0 becomes NULL and a negative number is stored; without it a
                // negative number becomes NULL and 0 is stored as a real value.
                const bool null = column.zeroIsNull ? value == 0 : int64_t(value) < 0;
                if (null)
                    sqlite3_bind_null(statement, index);
                else
                    sqlite3_bind_int64(statement, index, int64_t(value));
            }
        },
        column.field);
}

template <typename Record>
void ReadField(sqlite3_stmt* statement, int index, const Column<Record>& column, Record& record)
{
    std::visit(
        [&](auto member) {
            auto& value = record.*member;
            using Value = std::decay_t<decltype(value)>;
            const bool null = sqlite3_column_type(statement, index) == SQLITE_NULL;
            if constexpr (std::is_same_v<Value, std::string>) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
                value = text ? text : "";
            } else if constexpr (std::is_same_v<Value, double>) {
                // SQLite gives 0.0 for NULL here, so a double does not tell a missing value from
                // zero.
                value = sqlite3_column_double(statement, index);
            } else {
                // NULL comes back as the column's own mark for "none", 0 or -1. A -5 stored
                // without zeroIsNull therefore reads as -1.
                value = null ? Value(column.zeroIsNull ? 0 : Value(-1)) : Value(sqlite3_column_int64(statement, index));
            }
        },
        column.field);
}

template <typename Record, size_t N>
std::string ColumnList(const Column<Record> (&columns)[N], const char* prefix = "")
{
    std::string list;
    for (const Column<Record>& column : columns) list += std::string(list.empty() ? "" : ", ") + prefix + column.name;
    return list;
}

// Puts the warnings into one column, a line each; SplitLines takes them apart again. A warning
// that itself holds a line feed comes back as two, and empty ones at the front are lost.
std::string JoinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// "a\nb" gives two lines and an empty text none; a line feed at the very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// A prepared statement that finalizes itself.
class CStatement {
public:
    // A failed prepare leaves statement_ null and its code in the connection, so callers test the
    // statement and read sqlite3_errcode before they use the connection again.
    CStatement(sqlite3* db, const std::string& sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr); }
    ~CStatement() { sqlite3_finalize(statement_); }
    // A copy would finalize the same statement twice.
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    sqlite3_stmt* get() const { return statement_; }
    explicit operator bool() const { return statement_ != nullptr; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// The low byte is SQLite's primary code, so extended codes fall in with their family: 517 (busy,
// snapshot) becomes 5 and is retried, 267 (corrupt, virtual table) becomes 11 and sets the file
// aside. Whatever is neither success nor damage, such as a full disk or a broken constraint,
// counts as Retry.
HistoryWrite StatusOf(int code)
{
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return HistoryWrite::Written;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return HistoryWrite::SetAside;
    default: return HistoryWrite::Retry;
    }
}

// One connection to the history. The int methods return 1 for success and 0 with an error text,
// while the HistoryWrite ones also tell the writer whether to retry, set the file aside or leave
// it alone. PrepareSchema has to succeed before the object is handed out, because Store relies on
// its tables and connection settings.
class CSqliteHistoryDatabase : public IHistoryDatabase {
public:
    CSqliteHistoryDatabase(sqlite3* db, const std::atomic<bool>* stop) : db_(db), stop_(stop)
    {
        // SQLite keeps this pointer for the busy handler, so the object must stay at its address
        // as long as the connection is open.
        sqlite3_busy_handler(db_, &CSqliteHistoryDatabase::OnBusy, this);
    }
    ~CSqliteHistoryDatabase() override { sqlite3_close_v2(db_); }

    HistoryWrite Store(const RunRecord& record, std::string& error) override;
    int Query(const HistoryFilter& filter, std::vector<RunRecord>& runs, std::string& error) override;
    int Find(const std::string& run, RunRecord& record, std::string& error) override;
    int CountUpdates(const std::string& since, std::vector<HourOutcomeCount>& counts, std::string& error) override;
    int64_t ChangeCounter() override;

    // The schema: made in an empty file, checked in any other. Written or why not.
    HistoryWrite PrepareSchema(bool forWriting, std::string& error);

private:
    HistoryWrite Failed(int code, std::string& error)
    {
        error = sqlite3_errmsg(db_);
        // The connection's message can be blank or "not an error" when the code did not come from
        // its last call; the general text for the code stands in then.
        if (error.empty() || error == "not an error") error = sqlite3_errstr(code);
        return StatusOf(code);
    }
    // Runs the statements of a text in turn and stops at the first error, so SchemaSql goes
    // through in a single call.
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    HistoryWrite StoreInTransaction(const RunRecord& record, std::string& error);
    // The index a station's last runs are read by, in a database made before it was.
    HistoryWrite AddStationIndex(std::string& error);
    // The SELECT of the runs' columns, long texts cut for a brief one.
    std::string RunSelect(bool brief) const;
    int ReadRuns(sqlite3_stmt* statement, std::vector<RunRecord>& runs, std::string& error);
    int ReadTargets(RunRecord& record, std::string& error);

    // SQLite's wait for a lock, ended at once when the writer stops.
    static int OnBusy(void* self, int count);

    // Owned: the destructor closes it.
    sqlite3* db_;
    // Not owned, and null when the caller gave no HistoryOpening; the flag must outlive the
    // connection.
    const std::atomic<bool>* stop_;
    std::chrono::steady_clock::time_point busySince_;
};

// SQLite calls this again and again while a lock is held elsewhere, with count starting at 0 for
// each new wait. Returning 1 makes it try the lock again; returning 0 ends the wait, and the
// statement fails as busy, which StatusOf turns into Retry.
int CSqliteHistoryDatabase::OnBusy(void* self, int count)
{
    auto* database = static_cast<CSqliteHistoryDatabase*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) database->busySince_ = now;
    if (database->stop_ && database->stop_->load()) return 0;
    const auto left = database->busySince_ + std::chrono::milliseconds(HistoryBusyTimeoutMillis) - now;
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Short steps let a stop be noticed within about one step, and the last sleep is cut to the
    // time that is left.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, BusyStep));
    return 1;
}

// Checks first and changes afterwards: the version, foreign triggers and views, and a newer schema
// are looked at before a writer touches the file. Readers leave before the first change. The
// statements sit in blocks of their own so that they are finalized before the journal mode is
// switched and the transaction begins.
HistoryWrite CSqliteHistoryDatabase::PrepareSchema(bool forWriting, std::string& error)
{
    int version = 0;
    {
        // SQLite puts off reading the file until it is needed, so one that is no database can show
        // up here as SQLITE_NOTADB and be set aside, although opening it succeeded.
        CStatement statement(db_, "PRAGMA user_version");
        if (!statement) return Failed(sqlite3_errcode(db_), error);
        const int step = sqlite3_step(statement.get());
        if (step != SQLITE_ROW) return Failed(step, error);
        version = sqlite3_column_int(statement.get(), 0);
    }
    {
        // This program makes no trigger and no view: one found was planted to change what is recorded or read.
        CStatement statement(db_, "SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'view') LIMIT 1");
        if (!statement) return Failed(sqlite3_errcode(db_), error);
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_ROW) {
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
            error = std::string("it holds a ") + (type ? type : "") + " \"" + (name ? name : "") +
                    "\" that this program does not make";
            return HistoryWrite::Refused;
        }
        if (step != SQLITE_DONE) return Failed(step, error);
    }
    if (version > HistorySchemaVersion) {
        error = "its schema is version " + std::to_string(version) + ", newer than this program's " +
                std::to_string(HistorySchemaVersion);
        // A writer must not touch a newer schema, but a reader goes on. It then gets Written
        // together with a filled error text, so the text alone does not mean failure.
        return forWriting ? HistoryWrite::Refused : HistoryWrite::Written;
    }
    // A reader makes no tables: in a file still at version 0 this succeeds, and a query fails
    // later if its table is absent.
    if (!forWriting) return HistoryWrite::Written;
    // Asked first: changing the mode takes a lock that stations starting together would contend for.
    std::string mode;
    {
        CStatement statement(db_, "PRAGMA journal_mode");
        if (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
            mode = text ? text : "";
        }
    }
    // WAL mode stays with the file, so it is switched once. The two settings after it belong to
    // the connection and are made at each opening for writing.
    int code = mode == "wal" ? SQLITE_OK : Exec("PRAGMA journal_mode=WAL");
    if (code == SQLITE_OK) code = Exec("PRAGMA synchronous=NORMAL");
    // SQLite ignores this setting inside a transaction, so it has to come before BEGIN.
    if (code == SQLITE_OK) code = Exec("PRAGMA foreign_keys=ON");
    if (code != SQLITE_OK) return Failed(code, error);
    if (version == HistorySchemaVersion) return AddStationIndex(error);
    // Version 0: a new file (or one without our tables); made in one transaction.
    code = Exec("BEGIN IMMEDIATE");
    // The tables and the version number are committed together, so a process killed here leaves
    // version 0 and the next writer starts over. If two stations both read version 0, the second
    // waits at BEGIN IMMEDIATE and then finds the tables there, which IF NOT EXISTS lets pass.
    if (code == SQLITE_OK) code = Exec(SchemaSql);
    if (code == SQLITE_OK) code = Exec(("PRAGMA user_version=" + std::to_string(HistorySchemaVersion)).c_str());
    if (code == SQLITE_OK) code = Exec("COMMIT");
    if (code != SQLITE_OK) {
        // The message is taken before ROLLBACK, which would replace it.
        const HistoryWrite status = Failed(code, error);
        Exec("ROLLBACK");
        return status;
    }
    return HistoryWrite::Written;
}

// Runs when the version is already current, so a database of that version gets the index without a
// new version number. The result of creating it is not looked at, and the database counts as
// usable either way.
HistoryWrite CSqliteHistoryDatabase::AddStationIndex(std::string& error)
{
    // Asked first: the write lock it takes is for the first writer after an upgrade alone.
    CStatement statement(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'runs_by_station'");
    if (!statement) return Failed(sqlite3_errcode(db_), error);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) return HistoryWrite::Written;
    if (step != SQLITE_DONE) return Failed(step, error);
    // Without it the runs are still read (by their start), so a lock held elsewhere only puts it off.
    Exec("CREATE INDEX IF NOT EXISTS runs_by_station ON runs(station, started)");
    return HistoryWrite::Written;
}

// The order is a contract with ReadRuns: id first, then RunColumns in their order, warnings last.
// A column added in one place alone would shift the fields after it.
std::string CSqliteHistoryDatabase::RunSelect(bool brief) const
{
    std::string list = "id";
    for (const RunColumn& column : RunColumns) {
        const bool text = std::holds_alternative<std::string RunRecord::*>(column.field);
        list += ", ";
        // On text, substr counts characters and not bytes, so a cut does not split a UTF-8
        // sequence.
        list += brief && text ? "substr(" + std::string(column.name) + ", 1, " + std::to_string(BriefTextBytes) + ")"
                              : std::string(column.name);
    }
    list += brief ? ", substr(warnings, 1, " + std::to_string(BriefTextBytes) + ")" : ", warnings";
    return "SELECT " + list + " FROM runs";
}

// Counts per hour and outcome inside SQLite, without loading the runs. The first 13 characters of
// the start are the hour: "2026-12-18T06:45:00Z" falls under "2026-12-18T06". A run without an end
// counts as not-ended whatever its outcome column says. Rows are appended to counts, and those
// read before an error stay there.
int CSqliteHistoryDatabase::CountUpdates(const std::string& since, std::vector<HourOutcomeCount>& counts,
                                         std::string& error)
{
    CStatement statement(db_,
                         "SELECT substr(started, 1, 13), CASE WHEN ended IS NULL THEN 'not-ended' ELSE outcome END, "
                         "count(*) FROM runs WHERE started >= ? AND (command = 'update' OR substr(command, 1, 1) = '/') "
                         "GROUP BY 1, 2 ORDER BY 1, 2");
    // Failed fills in the error, and the comparison turns its status into this method's 0. The
    // other reading methods do the same.
    if (!statement) return Failed(sqlite3_errcode(db_), error) == HistoryWrite::Written;
    sqlite3_bind_text(statement.get(), 1, since.c_str(), -1, SQLITE_TRANSIENT);
    while (true) {
        const int code = sqlite3_step(statement.get());
        if (code == SQLITE_DONE) return 1;
        if (code != SQLITE_ROW) {
            Failed(code, error);
            return 0;
        }
        HourOutcomeCount count;
        const auto* hour = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
        const auto* outcome = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
        count.hour = hour ? hour : "";
        count.outcome = outcome ? outcome : "";
        count.count = sqlite3_column_int(statement.get(), 2);
        counts.push_back(count);
    }
}

// SQLite changes this number when another connection commits to the file, not for this
// connection's own writes. It means something only compared with an earlier value from the same
// connection; -1 says that it could not be read.
int64_t CSqliteHistoryDatabase::ChangeCounter()
{
    CStatement statement(db_, "PRAGMA data_version");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return -1;
    return sqlite3_column_int64(statement.get(), 0);
}

HistoryWrite CSqliteHistoryDatabase::Store(const RunRecord& record, std::string& error)
{
    // IMMEDIATE takes the write lock at the start, so the wait for other stations happens here,
    // before any work is done.
    const int begin = Exec("BEGIN IMMEDIATE");
    if (begin != SQLITE_OK) return Failed(begin, error);
    const HistoryWrite status = StoreInTransaction(record, error);
    if (status == HistoryWrite::Written) {
        const int commit = Exec("COMMIT");
        if (commit == SQLITE_OK) return HistoryWrite::Written;
        const HistoryWrite failed = Failed(commit, error);
        // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN on this
        // connection would then fail.
        Exec("ROLLBACK");
        return failed;
    }
    Exec("ROLLBACK");
    return status;
}

// Writes the run's row and its targets; Store provides the transaction and undoes everything
// unless this returns Written. It can be called repeatedly for one uid, as a run hands over newer
// states: the row is updated in place and keeps its id, and the targets are replaced as a whole.
HistoryWrite CSqliteHistoryDatabase::StoreInTransaction(const RunRecord& record, std::string& error)
{
    std::string updates;
    std::string values;
    for (const RunColumn& column : RunColumns) {
        values += values.empty() ? "?" : ", ?";
        // In an upsert, excluded names the row that was to be inserted, so an update takes over
        // the new values of the columns, NULLs included.
        updates += std::string(updates.empty() ? "" : ", ") + column.name + " = excluded." + column.name;
    }
    CStatement upsert(db_, "INSERT INTO runs (" + ColumnList(RunColumns) + ", warnings) VALUES (" + values +
                               ", ?) ON CONFLICT(uid) DO UPDATE SET " + updates + ", warnings = excluded.warnings");
    if (!upsert) return Failed(sqlite3_errcode(db_), error);
    int index = 1;
    // The placeholders were made in this same order; after the loop index stands at the one for
    // warnings.
    for (const RunColumn& column : RunColumns) BindField(upsert.get(), index++, column, record);
    const std::string warnings = JoinLines(record.warnings);
    if (warnings.empty())
        sqlite3_bind_null(upsert.get(), index);
    else
        sqlite3_bind_text(upsert.get(), index, warnings.c_str(), int(warnings.size()), SQLITE_TRANSIENT);
    int code = sqlite3_step(upsert.get());
    if (code != SQLITE_DONE) return Failed(code, error);

    // Looked up by uid because sqlite3_last_insert_rowid is not set when the upsert updates an
    // existing row.
    CStatement id(db_, "SELECT id FROM runs WHERE uid = ?");
    if (!id) return Failed(sqlite3_errcode(db_), error);
    sqlite3_bind_text(id.get(), 1, record.uid.c_str(), -1, SQLITE_TRANSIENT);
    code = sqlite3_step(id.get());
    if (code != SQLITE_ROW) return Failed(code, error);
    const int64_t run = sqlite3_column_int64(id.get(), 0);

    // The earlier targets go first: inserting over them would break the primary key, and a target
    // gone from the newer record would stay behind.
    CStatement clear(db_, "DELETE FROM run_targets WHERE run = ?");
    if (!clear) return Failed(sqlite3_errcode(db_), error);
    sqlite3_bind_int64(clear.get(), 1, run);
    code = sqlite3_step(clear.get());
    if (code != SQLITE_DONE) return Failed(code, error);

    // One placeholder for the run and one per target column, so three columns give "?, ?, ?, ?".
    std::string targetValues = "?";
    for (size_t i = 0; i < std::size(TargetColumns); ++i) targetValues += ", ?";
    CStatement insert(db_, "INSERT INTO run_targets (run, " + ColumnList(TargetColumns) + ") VALUES (" +
                               targetValues + ")");
    if (!insert) return Failed(sqlite3_errcode(db_), error);
    for (const TargetRunRecord& target : record.targets) {
        // A statement that has run must be reset before it takes new values; on the first pass
        // this does nothing.
        sqlite3_reset(insert.get());
        sqlite3_bind_int64(insert.get(), 1, run);
        int column = 2;
        for (const TargetColumn& field : TargetColumns) BindField(insert.get(), column++, field, target);
        code = sqlite3_step(insert.get());
        if (code != SQLITE_DONE) return Failed(code, error);
    }
    return HistoryWrite::Written;
}

// Reads the rows of a RunSelect statement, whose column order it relies on. The runs are appended,
// those read before an error stay in the list, and their targets are not loaded; Find does that
// for its one run.
int CSqliteHistoryDatabase::ReadRuns(sqlite3_stmt* statement, std::vector<RunRecord>& runs, std::string& error)
{
    while (true) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_DONE) return 1;
        if (code != SQLITE_ROW) {
            Failed(code, error);
            return 0;
        }
        RunRecord record;
        record.id = sqlite3_column_int64(statement, 0);
        int index = 1;
        for (const RunColumn& column : RunColumns) ReadField(statement, index++, column, record);
        const auto* warnings = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
        record.warnings = SplitLines(warnings ? warnings : "");
        runs.push_back(std::move(record));
    }
}

int CSqliteHistoryDatabase::Query(const HistoryFilter& filter, std::vector<RunRecord>& runs, std::string& error)
{
    // WHERE 1 holds for each row and lets every condition that follows begin with AND, whichever
    // filters are set.
    std::string sql = RunSelect(filter.brief) + " WHERE 1";
    std::vector<std::string> texts;
    // Adds a condition with exactly one placeholder and its value together, so the order of texts
    // matches the order of the question marks. Filter texts are bound and do not become part of
    // the SQL.
    const auto where = [&](const char* condition, const std::string& value) {
        sql += condition;
        texts.push_back(value);
    };
    if (!filter.since.empty()) where(" AND started >= ?", filter.since);
    // The end is exclusive, so two periods that meet at a time do not both count a run begun then.
    if (!filter.until.empty()) where(" AND started < ?", filter.until);
    if (filter.station == "-")
        sql += " AND station IS NULL";
    else if (!filter.station.empty())
        where(" AND station = ?", filter.station);
    if (!filter.outcome.empty()) where(" AND outcome = ?", filter.outcome);
    // The value is bound three times, once per placeholder. "AB12" finds packages whose SHA-256
    // begins with ab12 in either case, or whose file name is exactly "AB12". The brackets keep the
    // OR from overriding the other filters.
    if (!filter.package.empty()) {
        // A prefix compared as text: % and _ in a file name are no pattern.
        where(" AND (lower(substr(package_sha256, 1, length(?)))", filter.package);
        where(" = lower(?)", filter.package);
        where(" OR package_file = ?)", filter.package);
    }
    // The id settles the order of runs with the same start, so a limit cuts at a definite place.
    sql += " ORDER BY started DESC, id DESC";
    // A limit of 0 or less means no limit.
    if (filter.limit > 0) sql += " LIMIT " + std::to_string(filter.limit);
    CStatement statement(db_, sql);
    if (!statement) return Failed(sqlite3_errcode(db_), error) == HistoryWrite::Written;
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(statement.get(), int(i + 1), texts[i].c_str(), -1, SQLITE_TRANSIENT);
    return ReadRuns(statement.get(), runs, error);
}

int CSqliteHistoryDatabase::ReadTargets(RunRecord& record, std::string& error)
{
    // The rowid grows as StoreInTransaction inserts, so the targets come back in the order the
    // record held them and not by target number.
    CStatement statement(db_, "SELECT " + ColumnList(TargetColumns) + " FROM run_targets WHERE run = ? ORDER BY rowid");
    if (!statement) return Failed(sqlite3_errcode(db_), error) == HistoryWrite::Written;
    sqlite3_bind_int64(statement.get(), 1, record.id);
    while (true) {
        const int code = sqlite3_step(statement.get());
        if (code == SQLITE_DONE) return 1;
        if (code != SQLITE_ROW) {
            Failed(code, error);
            return 0;
        }
        TargetRunRecord target;
        int index = 0;
        for (const TargetColumn& column : TargetColumns) ReadField(statement.get(), index++, column, target);
        record.targets.push_back(std::move(target));
    }
}

// Takes a run's number or the beginning of its uid in either case. A text of digits alone is taken
// as the number, so a uid prefix needs at least one other character. A result of 0 with an empty
// error means that no run matched, which is why the error is cleared first.
int CSqliteHistoryDatabase::Find(const std::string& run, RunRecord& record, std::string& error)
{
    error.clear();
    const bool number = !run.empty() && run.find_first_not_of("0123456789") == std::string::npos;
    // Two rows are enough to tell a unique match from an ambiguous one. The number is bound as
    // text, and SQLite converts it for the comparison with the INTEGER column.
    CStatement statement(db_, RunSelect(false) + " WHERE " +
                                  (number ? "id = ?1" : "lower(substr(uid, 1, length(?1))) = lower(?1)") + " ORDER BY id LIMIT 2");
    if (!statement) return Failed(sqlite3_errcode(db_), error) == HistoryWrite::Written;
    sqlite3_bind_text(statement.get(), 1, run.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<RunRecord> runs;
    if (!ReadRuns(statement.get(), runs, error)) return 0;
    if (runs.size() != 1) {
        if (runs.size() > 1) error = "more than one run starts with " + run + ": give more of it";
        return 0;
    }
    // The record is replaced before its targets are read, so a failure there leaves it filled
    // without a complete list of targets.
    record = std::move(runs.front());
    return ReadTargets(record, error);
}

}  // namespace

// Defined a second time, returning false, for builds without SQLite; a program links one of the
// two.
bool HistoryInBuild() { return true; }

// Prepares the files, opens the connection, restricts it, and checks or makes the schema. It
// returns the database, or null with status and error saying why not.
std::unique_ptr<IHistoryDatabase> OpenHistoryDatabase(const std::string& path, bool forWriting, HistoryWrite& status,
                                                      std::string& error, HistoryOpening* opening)
{
    HistoryFileId file;
    status = PrepareHistoryFiles(path, forWriting, file, error);
    if (status != HistoryWrite::Written) return nullptr;
    // Noted before the open, so that the writer knows which file it met even if opening it reports
    // damage; SetAside passes this on to decide whether the file under the name is still that one.
    if (opening) opening->file = file;
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE the file must already exist once PrepareHistoryFiles is done.
    // SQLITE_OPEN_NOFOLLOW makes SQLite reject a path that is a symbolic link.
    const int flags = forWriting ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails. It holds the message and
        // must still be closed; it is null when there was no memory for it, and closing null does
        // nothing.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        status = StatusOf(code);
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Whatever the file holds, its schema runs no code of its own and cannot be written around.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // These settings come before PrepareSchema, whose queries are the first to read the schema.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    // From here the object owns the connection, so the early return below closes it.
    auto database = std::make_unique<CSqliteHistoryDatabase>(db, opening ? opening->stop : nullptr);
    status = database->PrepareSchema(forWriting, error);
    if (status != HistoryWrite::Written) return nullptr;
    return database;
}
