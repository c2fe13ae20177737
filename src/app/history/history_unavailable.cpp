// A build without SQLite: the run history is not kept, and says so.
#include "app/history/history_database.h"

bool HistoryInBuild() { return false; }

std::unique_ptr<IHistoryDatabase> OpenHistoryDatabase(const std::string&, bool, HistoryWrite& status,
                                                      std::string& error)
{
    status = HistoryWrite::Refused;
    error = HistoryUnavailableText;
    return nullptr;
}
