#include "package/station_table.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/shared_memory.h"

std::string StationTableName()
{
    if (const char* name = std::getenv(StationTableNameVariable); name && *name) return name;
    return DefaultStationTableName;
}

std::string FieldText(const char* field, int size)
{
    const void* end = std::memchr(field, '\0', static_cast<std::size_t>(size));
    std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : static_cast<std::size_t>(size);
    return std::string(field, length);
}

int32_t ProgressOf(const StationRecord& record)
{
    unsigned char bytes[4];
    std::memcpy(bytes, &record.progress, 4);
    uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

int CStationTable::CreateMapping()
{
    if (mapping_.HasObject()) return 1;
    name_ = StationTableName();
    if (!mapping_.Create(name_, StationTableSize)) return 0;
    readOnly_ = false;
    return 1;
}

int CStationTable::MapView()
{
    if (records_) return 1;
    if (!mapping_.MapReadWrite()) return 0;
    records_ = static_cast<StationRecord*>(mapping_.View());
    return 1;
}

int CStationTable::OpenReadOnly()
{
    Close();
    name_ = StationTableName();
    if (!mapping_.OpenReadOnly(name_, StationTableSize)) return 0;
    records_ = static_cast<StationRecord*>(mapping_.View());
    readOnly_ = true;
    return 1;
}

void CStationTable::Close()
{
    mapping_.Close();
    records_ = nullptr;
    readOnly_ = false;
}

const StationRecord* CStationTable::Record(int station) const
{
    if (!records_ || !IsStation(station)) return nullptr;
    return &records_[station - 1];
}

StationRecord* CStationTable::Writable(int station)
{
    if (!records_ || readOnly_ || !IsStation(station)) return nullptr;
    return &records_[station - 1];
}

void CopyField(char* field, int size, const char* text)
{
    std::size_t length = text ? strnlen(text, static_cast<std::size_t>(size - 1)) : 0;
    if (length) std::memcpy(field, text, length);
    std::memset(field + length, 0, static_cast<std::size_t>(size) - length);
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
    StationRecord* shared = Writable(station);
    if (!shared) return 0;
    std::memcpy(shared, &record, sizeof record);
    return 1;
}

int CStationTable::ClearRecord(int station)
{
    StationRecord* record = Writable(station);
    if (!record) return 0;
    std::memset(record, 0, sizeof *record);
    return 1;
}

int CStationTable::SetStatusText(int station, const char* text)
{
    StationRecord* record = Writable(station);
    if (!record) return 0;
    CopyField(record->statusText, StatusTextSize, text);
    return 1;
}

int CStationTable::SetErrorText(int station, const char* text)
{
    StationRecord* record = Writable(station);
    if (!record) return 0;
    CopyField(record->errorText, ErrorTextSize, text);
    return 1;
}

int CStationTable::SetCaption(int station, const char* text)
{
    StationRecord* record = Writable(station);
    if (!record) return 0;
    CopyField(record->captionText, CaptionTextSize, text);
    return 1;
}

int CStationTable::SetProgress(int station, int32_t percent)
{
    StationRecord* record = Writable(station);
    if (!record) return 0;
    SetProgressOf(*record, percent);
    return 1;
}
