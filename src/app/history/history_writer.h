// The run history's writer: the run hands over each record and goes on; a
// thread of its own writes it, and retries in the background what the
// database will not take yet (busy past its time-out, read-only, a full disk).
// What is still unwritten when the program ends waits in the spool beside the
// database, and the next writer takes it in. A damaged database is set aside
// and a new one started; a database of a newer schema, or one that is not
// this user's, is left alone. Nothing here changes or holds up a run's result
// for longer than the busy time-out.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/history/history_database.h"
#include "app/run_record.h"

class CHistoryWriter : public IRunHistory {
public:
    // path: the database; program: how the messages begin ("kestrune-cli").
    CHistoryWriter(std::string path, std::string program, std::FILE* messages = stderr);
    // Finish with the default wait.
    ~CHistoryWriter() override;
    CHistoryWriter(const CHistoryWriter&) = delete;
    CHistoryWriter& operator=(const CHistoryWriter&) = delete;

    void Write(const RunRecord& record) override;
    // Waits until every record is written, or until the time is up (a wait
    // for a lock ends with it); then keeps what could not be written in the
    // spool, says so, and stops. true: nothing was left unwritten.
    bool Finish(std::chrono::milliseconds limit = DefaultFinishWait);
    const std::string& Path() const { return path_; }

    static constexpr std::chrono::milliseconds DefaultFinishWait{HistoryBusyTimeoutMillis};

private:
    struct Pending {
        RunRecord record;
        uint64_t generation = 0;  // counts the hand-overs of this uid
        int failures = 0;
        std::string firstError;
    };
    void Loop();
    // One attempt at one record; the database is opened (again) as needed.
    HistoryWrite Attempt(RunRecord& record, std::string& error);
    void SetAside(const std::string& reason);
    // The records other runs left in the spool, into the database just opened.
    void TakeSpool();
    // Keeps a record that could not be written; what to say about it.
    std::string Spool(const Pending& pending);
    void FillPackageDigest(RunRecord& record);
    void Say(const std::string& text);

    const std::string path_;
    const std::string program_;
    std::FILE* messages_;
    std::atomic<bool> stopWaiting_{false};
    HistoryOpening opening_;                      // the writing thread's alone, as are the next three
    std::unique_ptr<IHistoryDatabase> database_;
    bool spoolTaken_ = false;
    bool spoolProblemsSaid_ = false;
    std::map<std::string, std::pair<int64_t, std::string>> digests_;  // package path: size and SHA-256

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Pending> pending_;  // by uid
    uint64_t generation_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

// The history's default place: history.sqlite in the program's state folder,
// beside Work/ and the station folders.
std::string DefaultHistoryPath();

// The writer of the database at path (empty: the default place), or why the
// history cannot be kept: a build without SQLite.
std::unique_ptr<CHistoryWriter> MakeHistoryWriter(const std::string& path, const std::string& program,
                                                  std::string& error);
