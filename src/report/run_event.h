// What a run tells the operator, as typed events. The sequences, the engines,
// the loader and the TFTP session produce each event once; the Status window,
// the terminal printer, the station record and the JSON writer are sinks of
// the stream and read its fields, never its text.
#pragma once
#include <cstdint>
#include <string>

enum class RunEventKind : uint8_t {
    Status,    // a status text without the bar
    Progress,  // a status text with the bar at percent
    Report,    // a failure: target, process step, error code
    Alert,     // a message box that is not a result
    Result,    // the outcome of a command: result code and its text
    Warning,   // the result stands, but the operator has something to do
    Transfer,  // bytes of an image or block sent or read back so far: not shown in the Status window
};

// Which status a Status or Progress event shows. The station record's short
// forms and the Status window's switch line are chosen by it.
enum class RunActivity : uint8_t {
    Note,               // any other text (a kept block, a signature note, a link's reason)
    Loading,            // "Loading of update file...", "Loading of update info file..."
    Checking,           // "Checking communication..."
    UpdateStart,        // "Updating start..."
    RebootUpdate,       // "Reboot(Update Mode)..."
    RebootNormal,       // "Reboot(Nomal Mode)..."
    RebootInitialize,   // "Reboot(Initialize Backup)..."
    RebootBootloader,   // "Reboot(Bootloader Mode)..."
    RebootApplication,  // "Reboot(Application Mode)..."
    RequestVersion,     // "Request Version..."
    Passing,            // "Pass update. (The same version.)"
    Switching,          // "Switching target..."
    Erasing,            // "Erasing...", "Erasing(Image)..."
    Updating,           // "Updating...", "Updating(image)..." and the like
    Verifying,          // "Verifying..."
    Backup,             // "Backup of product parameter..."
    WritingParameter,   // "Writing of product parameter..."
    LinkFailure,        // a link would not open or carried no answer: the device or address and the reason
    NotWritten,         // a package target the run's link cannot write, and why: its text names the target
};

struct RunEvent {
    RunEventKind kind = RunEventKind::Status;
    RunActivity activity = RunActivity::Note;
    uint8_t targetId = 0;            // 0: the event concerns no target
    bool targetKnown = false;        // the loaded package has a row for targetId
    std::string targetName;          // that row's name
    int step = 0;                    // a ProcessStep: of a report, or the step a status belongs to
    uint8_t errorCode = 0;           // ErrorCode of a report (ErrNone otherwise)
    uint8_t targetErrorCode = 0xFF;  // with ErrTarget: the target's own code (E0..EE)
    int resultCode = -1;             // of a Result event
    bool stop = false;               // an Alert or Result shown with the stop icon
    std::string text;                // the emitter's text: status, alert, warning or result text; a report's error text
    bool barShown = false;
    int percent = 0;          // bar position, or a failure's progress
    uint8_t targetsDone = 0;  // targets begun / selected when the event came
    uint8_t targetsSelected = 0;
    uint64_t micros = 0;  // monotonic time (the run's clock)
    uint64_t bytesDone = 0;  // of a Transfer event: the bytes acknowledged (sent) or received (read back)
    uint64_t bytesTotal = 0;
    bool refused = false;  // a Result of a run refused before it sent anything; its reason was reported
};

// Status (bar off) or Progress (bar on) of a text, as ShowProgress was called.
RunEvent StatusEvent(uint8_t targetId, RunActivity activity, const std::string& text, int showBar = 0, int percent = 0);
// A failure report; progress is the transfer percent at the failure, else 0.
RunEvent ReportEvent(int targetId, int errorCode, int step, int progress);
// A run that cannot go on for a reason of its own: a report of target 01,
// no process step and no error code, the reason as its text.
RunEvent ProblemEvent(const std::string& text);
RunEvent AlertEvent(const std::string& text, bool stop);
RunEvent WarningEvent(const std::string& text);
RunEvent ResultEvent(int resultCode, const std::string& text, bool stop);
// Bytes of a transfer done so far; activity: Updating, WritingParameter, Verifying or Backup.
RunEvent TransferEvent(uint8_t targetId, RunActivity activity, uint64_t done, uint64_t total);
// Whether bytes done of a transfer are said now: at each whole percent and at
// the end (lastPercent: what was said last, -1 before the first; updated).
// Nothing of an empty transfer.
bool TransferDue(uint64_t done, uint64_t total, int& lastPercent);

// The process step a status activity belongs to (0 for none).
int StepOfActivity(RunActivity activity);
// The station record's short form of an activity; nullptr keeps the text as it is.
const char* StationShortText(RunActivity activity);
// The lower-case name of a kind ("status", "report", ...).
const char* RunEventKindName(RunEventKind kind);

// Who receives the stream.
class IRunEventSink {
public:
    virtual ~IRunEventSink() = default;
    virtual void OnRunEvent(const RunEvent& event) = 0;
};

// The name of the event's target, else "ID:%02d" of its ID.
std::string TargetLabelOf(const RunEvent& event);
// The line the Status window shows for a Status, Progress or Warning event:
// the text, "[ID:%02d] text" for a target the package lacks, "%02d/%02d text"
// for a switch, else "%02d/%02d [name] text".
std::string StatusLineOf(const RunEvent& event);
