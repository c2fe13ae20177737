// kestrune.exe's window under Wine on an X server of the test's own (Xvfb),
// driven by the window-driver tool through messages as a plant's automation
// script drives it: by title and control ID.
#pragma once
#include <string>
#include <vector>

#include "e2e_windows/windows_installation.h"
#include "support/e2e_support.h"

// An Xvfb of one screen of the given size, no TCP; it picks a free display
// itself, so servers of tests side by side do not clash.
class XDisplay {
public:
    ~XDisplay() { server_.Stop(); }
    // False with Error() set when the server did not come up within 30 s.
    bool Start(const std::string& folder, const std::string& size);
    // "DISPLAY=:N" for the Wine programs.
    std::string Environment() const { return "DISPLAY=:" + number_; }
    const std::string& Error() const { return error_; }

private:
    ChildProcess server_;
    std::string number_;
    std::string error_;
};

class WineWindowTest : public WindowsInstallation {
protected:
    void BeforeWineStart() override;
    // The X server's screen.
    virtual std::string ScreenSize() const { return "1024x768"; }
    void SetUp() override;

    // kestrune.exe in C:\Tools, started there (the default package is looked for in the working folder).
    bool StartWindow(const std::vector<std::string>& arguments = {});
    // The window-driver's commands; its output, and whether all of them passed.
    CliResult Drive(const std::vector<std::string>& commands, int timeoutSeconds = 300);
    // The program's exit status once its window has gone (bounded).
    int WindowExit(int timeoutSeconds = 60) { return window.Wait(timeoutSeconds); }
    // A screenshot the driver took (home/NAME.bmp) as build/screenshots/windows-NAME.png.
    void KeepScreenshot(const std::string& name);
    // Where the driver writes a screenshot NAME.
    std::string ShotPath(const std::string& name) const { return WinePrefix::WindowsPath(home.File(name + ".bmp")); }

    static constexpr const char* Title = "VARLO KPLZ_MDX770RQ_R0039";
    XDisplay display;
    ChildProcess window;

private:
    int drives_ = 0;
};

// The BMP the driver writes (24-bit, top row first) as a PNG file; false when it cannot.
bool BmpToPng(const std::string& bmpPath, const std::string& pngPath);
