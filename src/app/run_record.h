// One run as the line's history keeps it: what was done to which product,
// from which package, and how it ended. The recorder fills it from the
// controller state and the run events; a history store writes it whole.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What became of one target of a run.
struct TargetRunRecord {
    uint8_t id = 0;
    std::string name;
    std::string versionBefore;   // the product's "VI?" answer for it, when asked
    std::string versionWritten;  // the package row's version (and label)
    std::string outcome;         // written | same-version | failed | not-reached
    std::string confirmedBy;     // a same-version pass: version-answer | check-value | ok-mark
    std::string checkKind;       // the check after the write: read-back | target-value | ok-mark | none
    std::string checkOutcome;    // passed | failed | not-run
    uint64_t bytes = 0;          // image bytes sent
    double seconds = 0;          // from its first step to its last
};

struct RunRecord {
    int64_t id = 0;       // the store's number of the run; 0 before it is stored
    std::string uid;      // unique over every host and database: the key of every write
    std::string started;  // UTC, ISO 8601 ("2026-12-18T23:45:00.123Z")
    std::string ended;    // empty: the run has not ended (or was killed)
    std::string host;
    std::string station;  // "03"; empty for an interactive run
    std::string program;  // kestrune-cli, kestrune
    std::string programVersion;
    std::string command;  // update, check, restore-parameters, discard-parameters, /03
    std::string link;     // rs232c | ethernet
    std::string address;  // COM1 or a device path, or the IP address
    int framePort = 0;    // Ethernet's frame port
    int baud = 0;         // RS-232C's line speed
    std::string checkMode;  // verify | sum
    int skipSame = -1;      // -1 unknown, 0 off, 1 on
    int backup = -1;
    std::string selectedTargets;  // "01,02"
    std::string packageFile;      // file name
    std::string packagePath;      // full path as loaded
    int64_t packageSize = -1;
    std::string packageSha256;
    std::string packageModel;    // the package header's model code
    std::string packageRelease;  // the package header's revision
    std::string signerKeyId;     // when the package was signed by a trusted key
    std::string trustedComment;
    std::string modelCode;  // the product's model code as read from it
    // completed | failed | file-read-error | file-write-error | no-target |
    // model-mismatch | communication-error | illegal-processing | unknown |
    // ok | ng (check) | interrupted | refused | not-ended (running, or killed)
    std::string outcome;
    int resultCode = -1;  // the result event's code; -1 without one
    std::string resultText;
    uint8_t failedTarget = 0;  // the first failure's target, step and code, as the events carry them
    std::string failedTargetName;
    std::string step;
    std::string code;    // "E8"
    std::string origin;  // target | tool
    std::string errorText;
    std::vector<std::string> warnings;
    std::string note;  // the history's own: a write that was late, a database set aside
    double seconds = 0;
    std::vector<TargetRunRecord> targets;
};

// Who stores the records. Each call hands the whole record as it stands; a
// later call for the same uid replaces the earlier one. It must not block:
// the run waits for nothing here.
class IRunHistory {
public:
    virtual ~IRunHistory() = default;
    virtual void Write(const RunRecord& record) = 0;
};

// "2026-12-18T23:45:00.123Z" of a wall-clock time in milliseconds since 1970.
std::string IsoUtcTime(int64_t millis);
