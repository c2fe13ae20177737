/*
 * Keeps fixed-width station records in a shared-memory object, read and written through its
 * descriptor. Open or OpenReadOnly must succeed before records can be used. The field setters go
 * through ChangeRecord, which loads the whole record, alters a private copy and stores it back
 * whole. No lock spans that load and store, so the scheme relies on each station having a single
 * writer.
 */
#include "package/station_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/control_characters.h"
#include "platform/shared_memory.h"

std::string StationTableName()
{
    // A variable set to nothing counts as unset.
    if (const char* name = std::getenv(StationTableNameVariable); name && *name) return name;
    return DefaultStationTableName;
}

std::string FieldText(const char* field, int size)
{
    // A field filled to its width has no NUL, so the search is bounded by size; an unbounded one
    // would run on into the next field.
    const void* end = std::memchr(field, '\0', static_cast<std::size_t>(size));
    std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : static_cast<std::size_t>(size);
    return std::string(field, length);
}

// Built by shifts, so the result does not depend on the host's byte order: bytes 2C 01 00 00 give
// 44 + 256 = 300, and four FF bytes give -1.
int32_t ProgressOf(const StationRecord& record)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &record.progress, 4);
    uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

int CStationTable::Open()
{
    // A descriptor already held is kept, so a changed table name takes effect only after Close.
    if (fd_ >= 0) return 1;
    name_ = StationTableName();
    const int fd = CreateSharedObject(name_, StationTableSize, refusal_);
    if (fd < 0) return 0;
    fd_ = fd;
    readOnly_ = false;
    return 1;
}

int CStationTable::OpenReadOnly()
{
    // Unlike Open, this drops the held descriptor first, so each call looks the name up again;
    // after a failure nothing is open.
    Close();
    name_ = StationTableName();
    const int fd = OpenSharedObjectReadOnly(name_, StationTableSize, refusal_);
    if (fd < 0) return 0;
    fd_ = fd;
    readOnly_ = true;
    return 1;
}

void CStationTable::Close()
{
    CloseSharedObject(fd_);
    // Reset so that a second Close, such as the destructor's, does not close a reused descriptor
    // number.
    fd_ = -1;
    readOnly_ = false;
}

namespace {
// Station 1 is at 0 and station 3 at 1128. Callers check IsStation first, since station 0 would
// wrap to a huge offset.
std::size_t OffsetOf(int station) { return sizeof(StationRecord) * std::size_t(station - 1); }
}  // namespace

std::optional<StationRecord> CStationTable::Record(int station) const
{
    if (fd_ < 0 || !IsStation(station)) {
        errno = EBADF;
        return std::nullopt;
    }
    StationRecord record;
    if (!LoadSharedBytes(fd_, OffsetOf(station), &record, sizeof record)) return std::nullopt;
    return record;
}

void CopyField(char* field, int size, const char* text)
{
    // One byte is reserved for the NUL: 20 characters into the 16-byte status field keep 15. A
    // null text empties the field.
    std::size_t length = text ? strnlen(text, static_cast<std::size_t>(size - 1)) : 0;
    if (length) std::memcpy(field, text, length);
    // Clearing the whole remainder leaves no tail of a longer earlier text.
    std::memset(field + length, 0, static_cast<std::size_t>(size) - length);
    // A reader shows and logs a field as one line: no control character may
    // start another or move the cursor.
    ReplaceControlCharacters(field, length);
}

void SetProgressOf(StationRecord& record, int32_t percent)
{
    uint32_t value = static_cast<uint32_t>(percent);
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    std::memcpy(&record.progress, bytes, 4);
}

int CStationTable::StoreRecord(int station, const StationRecord& record)
{
    if (fd_ < 0 || readOnly_ || !IsStation(station)) return 0;
    return StoreSharedBytes(fd_, OffsetOf(station), &record, sizeof record, StationTableSize);
}

template <typename Change>
int CStationTable::ChangeRecord(int station, Change change)
{
    // A closed table or bad station number also ends here, through Record's empty result, before
    // the change runs.
    std::optional<StationRecord> record = readOnly_ ? std::nullopt : Record(station);
    if (!record) return 0;
    change(*record);
    return StoreRecord(station, *record);
}

// Needs no load first, so it works whatever the old record holds.
int CStationTable::ClearRecord(int station) { return StoreRecord(station, StationRecord{}); }

int CStationTable::SetStatusText(int station, const char* text)
{
    return ChangeRecord(station, [text](StationRecord& r) { CopyField(r.statusText, StatusTextSize, text); });
}

int CStationTable::SetErrorText(int station, const char* text)
{
    return ChangeRecord(station, [text](StationRecord& r) { CopyField(r.errorText, ErrorTextSize, text); });
}

int CStationTable::SetCaption(int station, const char* text)
{
    return ChangeRecord(station, [text](StationRecord& r) { CopyField(r.captionText, CaptionTextSize, text); });
}

int CStationTable::SetProgress(int station, int32_t percent)
{
    return ChangeRecord(station, [percent](StationRecord& r) { SetProgressOf(r, percent); });
}
