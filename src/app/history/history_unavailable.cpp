// A build without SQLite: the run history is not kept, and says so.
#include "app/history/history_database.h"
#include "app/history/history_files.h"
#include "app/history/history_spool.h"

bool HistoryInBuild() { return false; }

std::unique_ptr<IHistoryDatabase> OpenHistoryDatabase(const std::string&, bool, HistoryWrite& status,
                                                      std::string& error, HistoryOpening*)
{
    status = HistoryWrite::Refused;
    error = HistoryUnavailableText;
    return nullptr;
}

// No history is ever written, so there is nothing to set aside or spool.
int SetAsideHistoryFile(const std::string&, const HistoryFileId&, const std::string&, std::string&, std::string& error)
{
    error = HistoryUnavailableText;
    return 0;
}

int SpoolRunRecord(const std::string&, const RunRecord&, std::string&, std::string& error)
{
    error = HistoryUnavailableText;
    return 0;
}

std::vector<SpooledRun> SpooledRunRecords(const std::string&, std::vector<std::string>&) { return {}; }
size_t SpooledRunCount(const std::string&) { return 0; }
void RemoveSpooledRun(const std::string&) {}
std::string HistorySpoolFolder(const std::string& database) { return database + ".spool"; }
