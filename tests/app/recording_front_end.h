// A front end that records what the controller asks of it, in order, and
// answers the file dialog with a preset path.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/front_end.h"
#include "app/updater_dlg.h"

struct RecordingFrontEnd : IFrontEnd {
    std::vector<std::string> events;  // "open", "status:<text>|bar|pct", "close", "beep:442:100", "alert:...", "link:<reason>"
    std::string chooseAnswer;
    std::function<void()> onPump;  // each pump of the window's messages
    std::string chooseTitle, chooseFilter, choosePattern;
    std::string versionText;
    int refreshes = 0;
    int ends = 0;
    int endResult = -1;

    void TakeControls(CDialogModel&) override {}
    void Refresh(const CDialogModel&) override { ++refreshes; }
    void RunModal(CUpdaterDlg&) override { events.push_back("modal"); }
    void EndDialog(int result) override
    {
        ++ends;
        endResult = result;
    }
    void OpenStatus() override { events.push_back("open"); }
    void ShowStatus(const std::string& text, bool showBar, int percent) override
    {
        events.push_back("status:" + text + (showBar ? "|bar|" + std::to_string(percent) : ""));
    }
    void CloseStatus() override { events.push_back("close"); }
    void Alert(const std::string& caption, const std::string& text, AlertIcon icon) override
    {
        events.push_back(std::string(icon == AlertIcon::Stop ? "stop:" : "info:") + "[" + caption + "]" + text);
    }
    void ShowLinkFailure(const std::string& reason) override { events.push_back("link:" + reason); }
    void Beep(int hz, int ms) override { events.push_back("beep:" + std::to_string(hz) + ":" + std::to_string(ms)); }
    void PumpMessages() override
    {
        if (onPump) onPump();
    }
    std::string ChooseFile(const std::string& title, const std::string& filter, const std::string& pattern,
                           const std::string&) override
    {
        chooseTitle = title;
        chooseFilter = filter;
        choosePattern = pattern;
        return chooseAnswer;
    }
    void ShowVersionDialog(const std::string& text) override
    {
        versionText = text;
        events.push_back("versions");
    }
    void ShowAbout(const std::string& caption, const std::string& text) override
    {
        events.push_back("about:" + caption + "|" + text);
    }

    // The events that start with prefix.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // rfind with start position 0 can match only at the front, so a prefix that appears later
        // inside a text is not counted. The matches keep their recorded order, which makes back()
        // the latest one.
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
};

// The controller with its automatic-mode hooks recorded instead of run.
struct RecordingDlg : CUpdaterDlg {
    using CUpdaterDlg::CUpdaterDlg;
    // Kept apart from the front end's events, so a test can check that automatic mode reached the
    // hooks and showed nothing.
    std::vector<std::string> hooks;
    void RunAutomatic() override { hooks.push_back("RunAutomatic"); }
    int OpenStationTable() override
    {
        hooks.push_back("OpenStationTable");
        return 1;
    }
    void CloseStationTable() override { hooks.push_back("CloseStationTable"); }
    void StoreStationProgress(const char* status, const char* caption, int percent) override
    {
        hooks.push_back(std::string("progress:") + status + "|" + caption + "|" + std::to_string(percent));
    }
    void StoreStationResult(const char* word) override { hooks.push_back(std::string("result:") + word); }
    void StoreStationError(const std::string& line) override { hooks.push_back("error:" + line); }
    int WriteErrorLog(const std::string& text, int targetId, int progress) override
    {
        hooks.push_back("log:" + text + "|" + std::to_string(targetId) + "|" + std::to_string(progress));
        return 1;
    }
};

// A row for a hand-filled target table.
inline void FillRow(PackageData& package, int row, uint8_t id, const char* name, uint8_t linkMask, uint8_t imageKind)
{
    // The row must lie inside the package's table and fit in a byte, because rowOfTarget stores it
    // as one.
    TargetEntry& entry = package.targets[row];
    entry.targetId = id;
    entry.name = name;
    entry.linkMask = linkMask;
    entry.imageKind = imageKind;
    // Link mask in the low bits, image kind from bit 16: mask 0x06 with kind 3 gives 0x030006.
    entry.linkInfo = linkMask | (uint32_t(imageKind) << 16);
    package.rowOfTarget[id] = uint8_t(row);
}
