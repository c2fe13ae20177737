// A station of its own for each test: a program folder ($KESTRUNE_HOME) with
// the station folder in it, and a station table ($KESTRUNE_STATION_TABLE)
// that no other test shares.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/front_end.h"
#include "app/updater_dlg.h"
#include "automatic/private_table.h"
#include "package/station_table.h"

// Records alerts and beeps; everything else is a terminal with nothing to draw.
struct QuietFrontEnd : IFrontEnd {
    std::vector<std::string> events;
    void TakeControls(CDialogModel&) override {}
    void Refresh(const CDialogModel&) override {}
    void RunModal(CUpdaterDlg&) override { events.push_back("modal"); }
    void EndDialog(int) override { events.push_back("end"); }
    void OpenStatus() override { events.push_back("open"); }
    void ShowStatus(const std::string& text, bool, int) override { events.push_back("status:" + text); }
    void CloseStatus() override { events.push_back("close"); }
    void Alert(const std::string& caption, const std::string& text, AlertIcon) override
    {
        events.push_back("alert:[" + caption + "] " + text);
    }
    void Beep(int hz, int ms) override { events.push_back("beep:" + std::to_string(hz) + ":" + std::to_string(ms)); }
    void PumpMessages() override {}
    std::string ChooseFile(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return std::string();
    }
    void ShowVersionDialog(const std::string&) override {}
    void ShowAbout(const std::string&, const std::string&) override {}
};

// The controller with the boxes of the automatic run recorded.
struct StationDlg : CUpdaterDlg {
    using CUpdaterDlg::CUpdaterDlg;
    std::vector<std::string> boxes;
    void ShowStationBox(const char* caption, const char* text) override
    {
        boxes.push_back(std::string("[") + caption + "] " + text);
    }
};

class StationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrune-station-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("KESTRUNE_HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KESTRUNE_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    std::string StationFolder(int station) const
    {
        char name[8];
        std::snprintf(name, sizeof name, "%02d", station);
        return home_ + "/" + name;
    }
    void WriteFile(const std::string& path, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The error logs of a station folder, by file name.
    std::vector<std::string> LogFiles(int station) const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(StationFolder(station), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.find("Error") != std::string::npos) names.push_back(name);
        }
        return names;
    }
    // A copy of the station's record as a supervisor reads it.
    StationRecord Record(int station) const
    {
        StationRecord copy{};
        CStationTable reader;
        if (reader.OpenReadOnly()) copy = reader.Record(station).value_or(StationRecord{});
        return copy;
    }
    bool TableExists() const
    {
        CStationTable reader;
        return reader.OpenReadOnly() == 1;
    }

    std::string home_;
    PrivateStationTable privateTable_{"kestrune-station-test"};
    const std::string& table_ = privateTable_.Name();
};
