// The Status window (template 129): one line of text above a progress bar,
// modeless, with a caption but no system menu, kept above the main dialog
// that owns it. Enter or Escape close it; onClosedByKey tells the controller,
// so that the next status text opens a new one. Notes that concern the whole
// operation stay under the bar. During a run that can be stopped it shows
// Stop, which asks first (No the default) without holding the run up.
#pragma once
#include <functional>
#include <string>

#include <windows.h>

class CStatusWindow {
public:
    CStatusWindow(HINSTANCE instance, HWND owner, bool stopShown);
    ~CStatusWindow();
    CStatusWindow(const CStatusWindow&) = delete;
    CStatusWindow& operator=(const CStatusWindow&) = delete;

    HWND Window() const { return window_; }
    // The stop question while it is open, else null.
    HWND Question() const { return question_; }
    bool Open() const { return window_ != nullptr; }

    void SetStatus(const std::string& text, bool showBar, int percent);
    void AddNote(const std::string& line);
    // Input for this window, its question or a box it owns.
    bool Owns(HWND window) const;
    // Keys of the dialogs (Enter, Escape, Tab) for this window and its question.
    bool PreTranslate(MSG& message);

    std::function<void()> onClosedByKey;

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK QuestionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam);
    void AskToStop();
    void ShowStopping();
    // Places the notes and the Stop button under what is shown, and sizes the window.
    void Arrange();
    void Destroy();

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND question_ = nullptr;
    std::wstring notes_;
    bool barShown_ = false;
    bool stopShown_ = false;
};
