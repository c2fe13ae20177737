// Named shared memory that other programs open by its name: the station
// table and the liveness records beside it. POSIX shared-memory objects stay
// after the program ends; a Windows file mapping (paging-file backed) lives
// while some process holds it open.
//
// Results: 1/0, with errno set on failure (ENOENT: no such object).
#pragma once
#include <cstddef>
#include <cstdint>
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

// Removes the name (POSIX: the object goes when its last mapping does). A
// Windows mapping has no name apart from its handles: nothing to remove.
void RemoveSharedObject(const std::string& name);

class CSharedMapping {
public:
    CSharedMapping() = default;
    ~CSharedMapping() { Close(); }
    CSharedMapping(const CSharedMapping&) = delete;
    CSharedMapping& operator=(const CSharedMapping&) = delete;

    // Creates the object, or opens it if another process already did,
    // read-write, at least size bytes. 1/0.
    [[nodiscard]] int Create(const std::string& name, std::size_t size);
    // Maps the object that Create opened, for reading and writing. 1/0; a
    // failed view closes the object too.
    [[nodiscard]] int MapReadWrite();
    // Opens an existing object and maps it read-only (ENOENT also when its
    // creator has not sized it yet). 1/0.
    [[nodiscard]] int OpenReadOnly(const std::string& name, std::size_t size);
    void Close();

    [[nodiscard]] bool HasObject() const { return handle_ != NoHandle; }
    [[nodiscard]] void* View() const { return view_; }

private:
    static constexpr intptr_t NoHandle = -1;
    intptr_t handle_ = NoHandle;  // a descriptor, or a mapping's HANDLE
    void* view_ = nullptr;
    std::size_t size_ = 0;
};
