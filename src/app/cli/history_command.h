// kestrune-cli history: the run history read back, filtered, in full or summed up.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

enum class HistoryFormat { Table, Json, Csv };

// arguments: what follows "history". database: the file (empty: the default
// place). Writes the result to out and what went wrong to err; the exit
// status: 0 (also for no run at all), 3 for a bad filter or a database that
// cannot be read, or a build without the history.
int RunHistoryCommand(const std::vector<std::string>& arguments, const std::string& database, HistoryFormat format,
                      std::FILE* out, std::FILE* err);
