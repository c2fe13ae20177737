// The run history's columns and the record fields they hold: the database's
// tables and the spool's files name the fields alike.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "app/run_record.h"

namespace history_columns {

// A column of a table and the field it holds. Empty texts and the "unknown"
// numbers (-1, or 0 where 0 means none) are stored as NULL.
template <typename Record>
struct Column {
    const char* name;
    // A pointer to the member, so one loop over a table can read or fill any record and pick the
    // conversion from the type held. A field of a type that is not listed here cannot get a column
    // until its type is added, and code that visits the variant then has to handle it.
    std::variant<std::string Record::*, int Record::*, int64_t Record::*, double Record::*, uint8_t Record::*,
                 uint64_t Record::*>
        field;
    // Set for numbers where 0 means none, such as the baud rate of a run that had no serial link.
    // Where 0 is a real value it stays false: a result code of 0 must not turn into NULL.
    bool zeroIsNull = false;
};

using RunColumn = Column<RunRecord>;
using TargetColumn = Column<TargetRunRecord>;

// The names are those of the database and of the spool, and some differ from the field's: "result"
// holds resultCode. The run's number, its warnings and its target rows have no entry here, so code
// that goes by this table alone does not carry them.
inline const RunColumn RunColumns[] = {
    {"uid", &RunRecord::uid},
    {"started", &RunRecord::started},
    {"ended", &RunRecord::ended},
    {"seconds", &RunRecord::seconds},
    {"host", &RunRecord::host},
    {"station", &RunRecord::station},
    {"program", &RunRecord::program},
    {"program_version", &RunRecord::programVersion},
    {"command", &RunRecord::command},
    {"link", &RunRecord::link},
    {"address", &RunRecord::address},
    {"frame_port", &RunRecord::framePort, true},
    {"baud", &RunRecord::baud, true},
    {"check_mode", &RunRecord::checkMode},
    {"skip_same", &RunRecord::skipSame},
    {"backup", &RunRecord::backup},
    {"selected_targets", &RunRecord::selectedTargets},
    {"package_file", &RunRecord::packageFile},
    {"package_path", &RunRecord::packagePath},
    {"package_size", &RunRecord::packageSize},
    {"package_sha256", &RunRecord::packageSha256},
    {"package_model", &RunRecord::packageModel},
    {"package_release", &RunRecord::packageRelease},
    {"signer_key_id", &RunRecord::signerKeyId},
    {"trusted_comment", &RunRecord::trustedComment},
    {"model_code", &RunRecord::modelCode},
    {"outcome", &RunRecord::outcome},
    {"result", &RunRecord::resultCode},
    {"result_text", &RunRecord::resultText},
    {"failed_target", &RunRecord::failedTarget, true},
    {"failed_target_name", &RunRecord::failedTargetName},
    {"step", &RunRecord::step},
    {"code", &RunRecord::code},
    {"origin", &RunRecord::origin},
    {"error_text", &RunRecord::errorText},
    {"note", &RunRecord::note},
};

// No column here has zeroIsNull, so a target with 0 bytes keeps its 0. "target" is the target's
// id, not a row number.
inline const TargetColumn TargetColumns[] = {
    {"target", &TargetRunRecord::id},
    {"name", &TargetRunRecord::name},
    {"version_before", &TargetRunRecord::versionBefore},
    {"version_written", &TargetRunRecord::versionWritten},
    {"outcome", &TargetRunRecord::outcome},
    {"confirmed_by", &TargetRunRecord::confirmedBy},
    {"check_kind", &TargetRunRecord::checkKind},
    {"check_outcome", &TargetRunRecord::checkOutcome},
    {"bytes", &TargetRunRecord::bytes},
    {"seconds", &TargetRunRecord::seconds},
};

}  // namespace history_columns
