#include "status_window.h"

#include <algorithm>
#include <csignal>

#include <commctrl.h>

#include "platform/stop_request.h"
#include "platform/wide_text_win32.h"
#include "resource_ids.h"

CStatusWindow::CStatusWindow(HINSTANCE instance, HWND owner, bool stopShown)
    : instance_(instance), stopShown_(stopShown)
{
    CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_STATUS), owner, Procedure, reinterpret_cast<LPARAM>(this));
    if (!window_) return;  // texts are then simply not shown
    SendDlgItemMessageW(window_, IDC_STATUS_BAR, PBM_SETRANGE32, 0, 100);
    Arrange();
    ShowWindow(window_, SW_SHOWNA);
}

CStatusWindow::~CStatusWindow() { Destroy(); }

void CStatusWindow::Destroy()
{
    if (question_) DestroyWindow(question_);
    question_ = nullptr;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
}

INT_PTR CALLBACK CStatusWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<CStatusWindow*>(lParam)->window_ = window;
        return TRUE;
    }
    auto* self = reinterpret_cast<CStatusWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Handle(message, wParam) : FALSE;
}

INT_PTR CStatusWindow::Handle(UINT message, WPARAM wParam)
{
    if (message == WM_CLOSE) return TRUE;  // without a close box it closes only when the program says so
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_STOP: AskToStop(); return TRUE;
    case IDOK:
    case IDCANCEL: {
        // Enter or Escape: the window closes itself, and the controller is told.
        const std::function<void()> closed = onClosedByKey;
        Destroy();
        if (closed) closed();
        return TRUE;
    }
    default: return FALSE;
    }
}

void CStatusWindow::SetStatus(const std::string& text, bool showBar, int percent)
{
    if (!window_) return;
    SetDlgItemTextW(window_, IDC_STATUS_TEXT, WideOf(text).c_str());
    HWND bar = GetDlgItem(window_, IDC_STATUS_BAR);
    if (showBar) {
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, WPARAM(percent), 0);
    }
    if (showBar != barShown_) {
        barShown_ = showBar;
        ShowWindow(bar, showBar ? SW_SHOWNA : SW_HIDE);
    }
}

void CStatusWindow::AddNote(const std::string& line)
{
    if (!window_) return;
    if (!notes_.empty()) notes_ += L"\r\n";
    notes_ += WideOf(line);
    SetDlgItemTextW(window_, IDC_STATUS_NOTES, notes_.c_str());
    Arrange();
}

void CStatusWindow::Arrange()
{
    // In dialog units: the text at 7, the bar at 19; notes and Stop below, as many lines as there are notes.
    auto pixels = [this](int x, int y, int w, int h) {
        RECT rect{x, y, x + w, y + h};
        MapDialogRect(window_, &rect);
        return rect;
    };
    const int lines = notes_.empty() ? 0 : 1 + int(std::count(notes_.begin(), notes_.end(), L'\n'));
    HWND notes = GetDlgItem(window_, IDC_STATUS_NOTES);
    const RECT noteRect = pixels(7, 31, 190, 9 * (lines ? lines : 1));
    SetWindowPos(notes, nullptr, noteRect.left, noteRect.top, noteRect.right - noteRect.left,
                 noteRect.bottom - noteRect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (lines ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    const int below = 31 + (lines ? 9 * lines + 3 : 0);
    HWND stop = GetDlgItem(window_, IDC_STOP);
    const RECT stopRect = pixels(147, below, 50, 14);
    SetWindowPos(stop, nullptr, stopRect.left, stopRect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (stopShown_ ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    const RECT size = pixels(0, 0, 204, below + (stopShown_ ? 14 + 7 : 0));
    RECT client{0, 0, size.right, size.bottom};
    AdjustWindowRectEx(&client, DWORD(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongW(window_, GWL_EXSTYLE)));
    // Centred on the screen, as the template says, at its new height.
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const RECT& work = monitor.rcWork;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CStatusWindow::Owns(HWND window) const
{
    for (HWND w = window; w;
         w = GetAncestor(w, GA_PARENT) == GetDesktopWindow() ? GetWindow(w, GW_OWNER) : GetParent(w))
        if (w == window_ || (question_ && w == question_)) return true;
    return false;
}

bool CStatusWindow::PreTranslate(MSG& message)
{
    if (question_ && IsDialogMessageW(question_, &message)) return true;
    return window_ && IsDialogMessageW(window_, &message);
}

void CStatusWindow::AskToStop()
{
    if (question_) {
        SetForegroundWindow(question_);
        return;
    }
    // Modeless: the run goes on while the question is open.
    question_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_STOP_QUESTION), window_, QuestionProcedure,
                                   reinterpret_cast<LPARAM>(this));
    if (!question_) return;
    HWND caption = GetWindow(window_, GW_OWNER);
    std::wstring title(256, L'\0');
    title.resize(size_t(GetWindowTextW(caption ? caption : window_, title.data(), int(title.size()))));
    SetWindowTextW(question_, title.c_str());
    ShowWindow(question_, SW_SHOW);
    SendMessageW(question_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(question_, IDNO)), TRUE);
}

INT_PTR CALLBACK CStatusWindow::QuestionProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        MessageBeep(MB_ICONQUESTION);
        return FALSE;
    }
    auto* self = reinterpret_cast<CStatusWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!self) return FALSE;
    int answer = 0;
    if (message == WM_CLOSE) answer = IDNO;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) answer = LOWORD(wParam);
    // Escape is No.
    if (answer == IDCANCEL) answer = IDNO;
    if (answer != IDYES && answer != IDNO) return FALSE;
    DestroyWindow(window);
    self->question_ = nullptr;
    if (answer == IDYES) {
        RequestStop(SIGINT);
        self->ShowStopping();
    }
    return TRUE;
}

void CStatusWindow::ShowStopping()
{
    HWND stop = GetDlgItem(window_, IDC_STOP);
    SetWindowTextW(stop, L"Stopping at the next safe point...");
    // The longer text needs a wider button, right-aligned as Stop was.
    RECT rect{7, 0, 197, 14};
    MapDialogRect(window_, &rect);
    RECT place{};
    GetWindowRect(stop, &place);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    SetWindowPos(stop, nullptr, rect.left, place.top, rect.right - rect.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    EnableWindow(stop, FALSE);
}
