// Named POSIX shared-memory objects that stay after the program ends, for
// the station table and the liveness records beside it.
//
// Results: a descriptor, or -1 with errno set, as open(2) gives them.
#pragma once
#include <cstddef>
#include <string>

// Readable and writable by owner and group (the stations and their supervisor), nobody else.
constexpr unsigned SharedObjectMode = 0660;

// Creates the object, or opens it if another process already did, read-write,
// and grows it to at least size bytes. The descriptor, or -1 with errno set.
[[nodiscard]] int CreateSharedObject(const std::string& name, std::size_t size);
// Opens an existing object read-only. The descriptor, or -1 with errno set
// (ENOENT also when its creator has not sized it yet).
[[nodiscard]] int OpenSharedObjectReadOnly(const std::string& name, std::size_t size);
