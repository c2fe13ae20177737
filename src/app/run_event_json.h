// The run events as JSON objects, one a line (NDJSON): what kestrune-cli
// --json writes, and what any other publisher of the stream sends.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "package/package_format.h"
#include "report/run_event.h"
#include "update/product_versions.h"

// Schema version of every object ("v").
constexpr int RunEventJsonVersion = 1;

struct RunEventJsonContext {
    uint64_t startMicros = 0;  // the run's clock when it began: "t" counts from here
    std::chrono::system_clock::time_point startWall = std::chrono::system_clock::now();
    int stationNumber = 0;  // automatic mode's station; 0 outside it
};

// "2026-12-18T18:40:12.345+01:00": a wall-clock time in local time with its offset.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);

// The common head of every object: v, t, time, event and station.
nlohmann::ordered_json RunJsonHead(const char* eventName, uint64_t micros, const RunEventJsonContext& context);
// A report's error code ("E8") and its origin ("target" or "tool"); false
// for an event that carries none.
bool ReportCodeOf(const RunEvent& event, std::string& code, std::string& origin);
// One event: the head, then target, step, code, text (as the window or the
// station record shows it), percent and the fields of its kind.
nlohmann::ordered_json RunEventJson(const RunEvent& event, const RunEventJsonContext& context);
// One filled row of the package's version list.
nlohmann::ordered_json VersionRowJson(const TargetEntry& row, uint64_t micros, const RunEventJsonContext& context);
// One target of the product's versions (versions --product): the package's
// version, the product's (null when not reported), the match, and why the
// link cannot write it (null when it can); failure when the product did not answer.
nlohmann::ordered_json ProductVersionJson(const ProductVersionRow& row, const ProductVersions& versions, uint64_t micros,
                                          const RunEventJsonContext& context);
// An object as one line: compact, texts that are not UTF-8 replaced, "\n" at the end.
std::string JsonLine(const nlohmann::ordered_json& object);

// Writes the stream to a file, one object a line, flushed at each line.
class CJsonEventWriter : public IRunEventSink {
public:
    CJsonEventWriter(std::FILE* out, uint64_t startMicros, int stationNumber);

    // The run's first line: which program and command.
    void WriteStart(const std::string& program, const std::string& command, uint64_t micros);
    void WriteVersionRows(const PackageData& package, uint64_t micros);
    void WriteProductVersionRows(const ProductVersions& versions, uint64_t micros);
    void OnRunEvent(const RunEvent& event) override;

private:
    void Write(const nlohmann::ordered_json& object);

    std::FILE* out_;
    RunEventJsonContext context_;
    int lastResult_ = -1;
    bool resultWritten_ = false;
};
