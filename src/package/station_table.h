// The station table of automatic mode: twenty 564-byte records in POSIX
// shared memory that a supervising program reads. Each station writes only
// its own record, without a lock; the object stays after the program ends.
//
// Results: 1 success, 0 failure. A station writes its record best-effort:
// the writers' results say whether it was written, and callers may pass them over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shared_memory.h"

constexpr int StationCount = 20;
constexpr int StatusTextSize = 16;
constexpr int ErrorTextSize = 512;
constexpr int CaptionTextSize = 32;
constexpr const char* DefaultStationTableName = UpdateInformationObjectName;
// Set to another name (e.g. /UpdateInformation-test123) so that parallel
// tests each have a table of their own.
constexpr const char* StationTableNameVariable = "KESTRUNE_STATION_TABLE";

struct StationRecord {
    char statusText[StatusTextSize];    // short step text, or "SUCCESS" / "ERROR"
    char errorText[ErrorTextSize];      // error line of the last failure
    char captionText[CaptionTextSize];  // which target the step concerns
    int32_t progress;                   // percent, stored little-endian
};
static_assert(offsetof(StationRecord, statusText) == 0);
static_assert(offsetof(StationRecord, errorText) == 16);
static_assert(offsetof(StationRecord, captionText) == 528);
static_assert(offsetof(StationRecord, progress) == 560);
static_assert(sizeof(StationRecord) == 564);

constexpr std::size_t StationTableSize = sizeof(StationRecord) * StationCount;
static_assert(StationTableSize == 11280);

// The name of the shared-memory object: $KESTRUNE_STATION_TABLE or "/UpdateInformation".
[[nodiscard]] std::string StationTableName();

// The field as a string: the bytes up to the first NUL, at most its width.
[[nodiscard]] std::string FieldText(const char* field, int size);
// The progress field decoded from its little-endian bytes.
[[nodiscard]] int32_t ProgressOf(const StationRecord& record);
// Copies at most size - 1 bytes of text into a field and fills the rest with NULs.
void CopyField(char* field, int size, const char* text);
// The progress field as little-endian bytes.
void SetProgressOf(StationRecord& record, int32_t percent);

class CStationTable {
public:
    CStationTable() = default;
    ~CStationTable() { Close(); }
    CStationTable(const CStationTable&) = delete;
    CStationTable& operator=(const CStationTable&) = delete;

    // Create the object, or open it if another station already did, with read
    // and write access for owner and group, sized to the table. An existing
    // object that is not fit to hold the table (another owner, size or a
    // looser mode) is refused: 0, and Refusal() says why. 1/0.
    [[nodiscard]] int Open();
    // The monitor's view: open an existing table read-only, when it is one
    // that Open would use and of the table's size. 1, or 0 with errno set
    // (ENOENT when the table does not exist yet; EACCES when it was refused,
    // and Refusal() says why).
    [[nodiscard]] int OpenReadOnly();
    // Close the descriptor; the shared-memory object itself stays.
    void Close();

    [[nodiscard]] bool HasMapping() const { return fd_ >= 0; }
    [[nodiscard]] const std::string& Name() const { return name_; }
    // Why the last Open or OpenReadOnly refused the object; empty after a failure of the system.
    [[nodiscard]] const std::string& Refusal() const { return refusal_; }

    // Station numbers 1..20 only; anything else never addresses the table.
    [[nodiscard]] static bool IsStation(int station) { return station >= 1 && station <= StationCount; }
    // A copy of station's record; none, with errno set, for no table, a
    // station outside 1..20 or a table cut short under us (ENODATA).
    [[nodiscard]] std::optional<StationRecord> Record(int station) const;

    // 1 when written, 0 for a station outside 1..20, no table, or a read-only one.
    // The whole record with one store, so a reader never meets a cleared or
    // half-built one between two steps.
    int StoreRecord(int station, const StationRecord& record);
    int ClearRecord(int station);
    int SetStatusText(int station, const char* text);  // at most 15 characters
    int SetErrorText(int station, const char* text);   // at most 511 characters
    int SetCaption(int station, const char* text);     // at most 31 characters
    int SetProgress(int station, int32_t percent);

private:
    template <typename Change>
    int ChangeRecord(int station, Change change);

    std::string name_;
    std::string refusal_;
    int fd_ = -1;
    bool readOnly_ = false;
};
