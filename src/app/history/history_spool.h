// A run's record that the database would not take before its program ended
// (locked past the busy time-out, a full disk) waits beside the database, one
// file a run in <database>.spool/, until the next writer takes it in: a run
// that ended is never left as its start row alone.
#pragma once
#include <string>
#include <vector>

#include "app/run_record.h"

std::string HistorySpoolFolder(const std::string& database);

// Writes the record whole (0600, in a folder of this user's, 0700). 1 with
// file set; 0 with error naming the file and the system's reason.
int SpoolRunRecord(const std::string& database, const RunRecord& record, std::string& file, std::string& error);

struct SpooledRun {
    std::string file;
    RunRecord record;
};
// The records waiting, oldest name first. A file that is not this user's (or
// root's), is open to others' writing or does not read as a record is left
// where it is and named in problems.
std::vector<SpooledRun> SpooledRunRecords(const std::string& database, std::vector<std::string>& problems);
// How many files wait, without reading them.
size_t SpooledRunCount(const std::string& database);
void RemoveSpooledRun(const std::string& file);

// The record as the spool's file holds it (every column by its database name), and back.
std::string SpoolText(const RunRecord& record);
// 1 with the record set, 0 when the text is no record.
int RunRecordOfSpoolText(const std::string& text, RunRecord& record);
