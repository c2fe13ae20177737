// Records and databases for the history's tests: a folder of its own per
// test, records as a run would hand them over, the database read back.
#pragma once
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/history/history_database.h"
#include "app/history/history_writer.h"
#include "support/controller_harness.h"

// Makes a record with two targets whose fields follow from the outcome. Only "failed" fills the
// failure fields, and only "not-ended" leaves the end time empty. Tests change single fields
// afterwards.
inline RunRecord SampleRun(const std::string& uid, const std::string& started, const std::string& outcome)
{
    RunRecord run;
    run.uid = uid;
    run.started = started;
    // Keeps the 17 characters up to the minute's colon: 2026-12-18T07:10:00.000Z ends at
    // 2026-12-18T07:10:59.000Z. The start must have this shape, and the duration below is a fixed
    // value not derived from the two times.
    run.ended = outcome == "not-ended" ? std::string() : started.substr(0, 17) + "59.000Z";
    run.seconds = 61.5;
    run.host = "line-pc-4";
    run.program = "kestrune-cli";
    run.programVersion = "0.1";
    run.command = "update";
    run.link = "ethernet";
    run.address = "192.168.0.20";
    run.framePort = 5000;
    run.checkMode = "sum";
    run.skipSame = 1;
    run.backup = 0;
    run.packageFile = "KPLZ_MDX770RQ_R0039.bin";
    run.packageSha256 = "7a89816eff76f2ef1b0e53c8eac276230f7b732047fc6a80cbdadcf90ddda52a";
    run.packageSize = 10734;
    run.packageRelease = "00.01";
    run.outcome = outcome;
    // 0 for completed, 1 for failed, -1 for anything else, which also gets no result text.
    run.resultCode = outcome == "completed" ? 0 : outcome == "failed" ? 1 : -1;
    run.resultText = outcome == "completed" ? "Update completed." : outcome == "failed" ? "Update Failed!" : "";
    if (outcome == "failed") {
        run.failedTarget = 2;
        run.failedTargetName = "SUB";
        run.step = "Update of target";
        run.code = "E8";
        run.origin = "target";
        run.errorText = "Flash ROM erase error";
    }
    TargetRunRecord main;
    main.id = 1;
    main.name = "MAIN";
    main.versionBefore = "0122";
    main.versionWritten = "01.23";
    main.outcome = "written";
    main.checkKind = "target-value";
    main.checkOutcome = "passed";
    main.bytes = 3072;
    main.seconds = 12.5;
    run.targets.push_back(main);
    // A copy of the first target, so the check fields and versions are equal; only number, name
    // and outcome differ.
    TargetRunRecord sub = main;
    sub.id = 2;
    sub.name = "SUB";
    // The second target is the one that fails, in line with failedTarget above; the first is
    // written in every sample.
    sub.outcome = outcome == "failed" ? "failed" : "written";
    run.targets.push_back(sub);
    return run;
}

// A folder of one test, removed at its end, with the database's path in it.
class HistoryFolder {
public:
    HistoryFolder() : folder_(MakeTempFolder()) {}
    ~HistoryFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Folder() const { return folder_; }
    // Only the path: the file appears once a test opens the database for writing.
    std::string Database() const { return folder_ + "/history.sqlite"; }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    // The runs as a reader finds them, newest first.
    std::vector<RunRecord> Runs(const HistoryFilter& filter = {}) const
    {
        HistoryWrite status = HistoryWrite::Written;
        std::string error;
        std::vector<RunRecord> runs;
        auto database = OpenHistoryDatabase(Database(), false, status, error);
        // A database that cannot be opened gives an empty list, the same as one without runs.
        if (database) database->Query(filter, runs, error);
        return runs;
    }

    // One statement's first column of its first row, as text.
    std::string Sql(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        std::string value;
        // Without the create flag a missing file is an error and does not leave a new empty
        // database behind.
        if (sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                // The text belongs to the statement and is gone after finalize, so it is copied
                // first. NULL, no row and a failed statement all give an empty string.
                value = text ? text : "";
            }
            // Finalizing comes before closing, since SQLite refuses to close a connection with
            // open statements; a null statement is accepted.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

private:
    std::string folder_;
};

// What a writer said, read back from its file.
inline std::string ReadText(const std::string& path)
{
    // A missing file reads as empty text, so a test expecting silence cannot tell the two apart.
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}
