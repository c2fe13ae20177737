// The history's files on the disk: the database and its -wal and -shm are
// this user's alone (another user who could read them could hold their locks
// and stop every record; one who could write them could plant a schema), and
// a damaged database is moved aside whole, by one process, under a name that
// nothing else has.
#pragma once
#include <string>

#include "app/history/history_database.h"

// Before the database is opened. For writing a missing database is made, 0600
// and never through a link. The database and its -wal and -shm must belong to
// this user or root and be writable by nobody else; this user's own are made
// 0600 where they were looser (a writer only). Written when it may be opened
// (id set); Refused with error naming the file and why; Retry with the
// system's reason when the file cannot be made or looked at.
HistoryWrite PrepareHistoryFiles(const std::string& path, bool forWriting, HistoryFileId& id, std::string& error);

// Moves the damaged database at path, and its -wal and -shm, aside as
// path.torn-<stamp> (or path.torn-<stamp>-2, -3 ...: an existing file is never
// replaced), under a lock on the file and only while path still names the
// file that was found damaged. 1 moved (aside set); 0 with error empty when
// it was not that file any more (another process moved it); 0 with error set
// when it could not be moved.
int SetAsideHistoryFile(const std::string& path, const HistoryFileId& damaged, const std::string& stamp,
                        std::string& aside, std::string& error);
