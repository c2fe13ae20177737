// Named shared memory for the station table and the liveness records beside
// it: POSIX objects that stay after the program ends, or on Windows named
// file mappings (paging-file backed) that live while a process holds them.
//
// Records go in and out through the descriptor (pwrite/pread), never through
// a mapping: anyone who may write the object may also cut it short, and a
// store into a mapping past its end would kill the station with SIGBUS in the
// middle of a flash write.
//
// Results: a descriptor, or -1 with errno set, as open(2) gives them; the
// byte operations 1 success, 0 failure with errno set.
#pragma once
#include <cstddef>
#include <string>

// The station table's name as other programs of the line open it: a POSIX
// object's name starts with a slash, a Windows mapping's is the bare name.
#ifdef _WIN32
constexpr const char* UpdateInformationObjectName = "UpdateInformation";
#else
constexpr const char* UpdateInformationObjectName = "/UpdateInformation";
#endif

// Readable and writable by owner and group (the stations and their supervisor), nobody else.
constexpr unsigned SharedObjectMode = 0660;

// Creates the object, or opens it if another process already did, read-write,
// and sizes it to size bytes. An existing object is used only when it is a
// plain object of this user or root, no more open than SharedObjectMode and
// either of this size or still empty (its creator is about to size it);
// otherwise -1 and refusal says why and how to mend it (also for a directory
// or symbolic link under the name). The object's memory is reserved here:
// when /dev/shm cannot hold it, -1 with errno ENOSPC and refusal saying so
// (an object this call made is removed again). For another failure of the
// system, -1 with errno set and refusal empty.
[[nodiscard]] int CreateSharedObject(const std::string& name, std::size_t size, std::string& refusal);
// Opens an existing object read-only for a reader of what the stations
// write: only one that CreateSharedObject would use, and exactly of size
// bytes. The descriptor; -1 with errno EACCES and refusal saying why and how
// to mend it (another owner, a looser mode, cut short, a directory or link
// under the name); or -1 with errno set and refusal empty (ENOENT: none yet).
[[nodiscard]] int OpenSharedObjectReadOnly(const std::string& name, std::size_t size, std::string& refusal);
void CloseSharedObject(int fd);
// Removes the name (POSIX: the object goes when its last user does). A
// Windows mapping has no name apart from its handles: nothing to remove.
void RemoveSharedObject(const std::string& name);

// Stores size bytes at offset. An object someone has cut shorter than
// objectSize is grown back (and its memory reserved) first, so that readers
// find the whole table again.
[[nodiscard]] int StoreSharedBytes(int fd, std::size_t offset, const void* data, std::size_t size,
                                   std::size_t objectSize);
// Reads size bytes at offset; 0 with errno ENODATA when the object has been
// cut short of them.
[[nodiscard]] int LoadSharedBytes(int fd, std::size_t offset, void* data, std::size_t size);
