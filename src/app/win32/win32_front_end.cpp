#include "win32_front_end.h"

#include <commdlg.h>

#include "app/updater_dlg.h"
#include "list_dialog.h"
#include "main_dialog.h"
#include "platform/wide_text_win32.h"
#include "resource_ids.h"
#include "run_input_gate.h"
#include "status_window.h"

CWin32FrontEnd::CWin32FrontEnd(HINSTANCE instance) : instance_(instance), main_(std::make_unique<CMainDialog>(instance))
{
    HICON large = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(main_->Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large));
    SendMessageW(main_->Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

CWin32FrontEnd::~CWin32FrontEnd() { RestoreCursor(); }

void CWin32FrontEnd::TakeControls(CDialogModel& model) { main_->TakeControls(model); }

void CWin32FrontEnd::Refresh(const CDialogModel& model) { main_->Refresh(model); }

bool CWin32FrontEnd::PreTranslate(MSG& message)
{
    if (status_ && status_->Owns(message.hwnd)) return status_->PreTranslate(message);
    // Escape passes on without the dialog's keys, so it never closes the window.
    if (main_->BypassesDialogKeys(message)) return false;
    return IsDialogMessageW(main_->Window(), &message);
}

void CWin32FrontEnd::RunModal(CUpdaterDlg& dialog)
{
    dialog_ = &dialog;
    dialog.AddRunEventSink(this);
    main_->Attach(&dialog);
    ShowWindow(main_->Window(), SW_SHOW);
    SetForegroundWindow(main_->Window());
    MSG message{};
    while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!PreTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        main_->ShowFocusedControl();
    }
}

void CWin32FrontEnd::EndDialog(int)
{
    ended_ = true;
    CloseStatus();
    ShowWindow(main_->Window(), SW_HIDE);
    RestoreCursor();
    PostMessageW(main_->Window(), WM_NULL, 0, 0);  // the loop looks at ended_ again
}

void CWin32FrontEnd::OpenStatus()
{
    ShowWaitCursor();
    // A window that closed itself by a key is replaced, never shown again.
    status_ = std::make_unique<CStatusWindow>(instance_, main_->Window(), main_->StopAllowed());
    status_->onClosedByKey = [this] {
        RestoreCursor();
        if (dialog_) dialog_->OnStatusWindowClosed();
    };
}

void CWin32FrontEnd::ShowStatus(const std::string& text, bool showBar, int percent)
{
    if (status_) status_->SetStatus(text, showBar, percent);
}

void CWin32FrontEnd::CloseStatus()
{
    status_.reset();
    RestoreCursor();
}

HWND CWin32FrontEnd::BoxOwner() const { return IsWindowVisible(main_->Window()) ? main_->Window() : nullptr; }

void CWin32FrontEnd::Alert(const std::string& caption, const std::string& text, AlertIcon icon)
{
    std::string shown = text;
    if (!linkFailure_.empty()) {
        shown += "\n\n" + linkFailure_;
        linkFailure_.clear();
    }
    MessageBoxW(BoxOwner(), WideOf(shown).c_str(), WideOf(caption).c_str(),
                MB_OK | (icon == AlertIcon::Information ? MB_ICONINFORMATION : MB_ICONSTOP));
}

bool CWin32FrontEnd::Confirm(const std::string& caption, const std::string& question)
{
    return MessageBoxW(BoxOwner(), WideOf(question).c_str(), WideOf(caption).c_str(),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void CWin32FrontEnd::ShowLinkFailure(const std::string& reason)
{
    linkFailure_ = reason;
    if (status_) status_->SetStatus(reason, false, 0);
}

void CWin32FrontEnd::Beep(int frequencyHz, int durationMs) { ::Beep(DWORD(frequencyHz), DWORD(durationMs)); }

void CWin32FrontEnd::PumpMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(int(message.wParam));
            return;
        }
        if (IsOperatorInput(message.message) && !(status_ && status_->Owns(message.hwnd))) continue;
        if (status_ && status_->Owns(message.hwnd) && status_->PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::string CWin32FrontEnd::ChooseFile(const std::string& title, const std::string& filterName,
                                       const std::string& pattern, const std::string& startFolder)
{
    // "Update file(*.bin)" NUL "*.bin" NUL NUL
    std::wstring filter = WideOf(filterName);
    filter += L'\0';
    filter += WideOf(pattern);
    filter += L'\0';
    const std::wstring wideTitle = WideOf(title);
    const std::wstring folder = WideOf(startFolder);
    std::wstring file(32768, L'\0');
    OPENFILENAMEW choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = BoxOwner();
    choice.lpstrFilter = filter.c_str();
    choice.nFilterIndex = 1;
    choice.lpstrFile = file.data();
    choice.nMaxFile = DWORD(file.size());
    choice.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    choice.lpstrTitle = wideTitle.c_str();
    choice.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&choice)) return std::string();
    file.resize(wcslen(file.c_str()));
    return Utf8Of(file);
}

void CWin32FrontEnd::ShowVersionDialog(const std::string& text)
{
    ShowListDialog(instance_, BoxOwner(), IDD_VERSION, text, false);
}

void CWin32FrontEnd::ShowProductVersions(const std::string& text)
{
    ShowListDialog(instance_, BoxOwner(), IDD_PRODUCT_VERSIONS, text, true);
}

void CWin32FrontEnd::OnRunEvent(const RunEvent& event)
{
    if (event.kind == RunEventKind::Status && event.activity == RunActivity::NotWritten && status_)
        status_->AddNote(event.text);
}

void CWin32FrontEnd::ShowAbout(const std::string& caption, const std::string& text)
{
    const std::wstring wideText = WideOf(text);
    const std::wstring wideCaption = WideOf(caption);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = BoxOwner();
    box.hInstance = instance_;
    box.lpszText = wideText.c_str();
    box.lpszCaption = wideCaption.c_str();
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IDI_PROGRAM);
    MessageBoxIndirectW(&box);
}

void CWin32FrontEnd::ShowWaitCursor()
{
    waitCursor_ = true;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CWin32FrontEnd::RestoreCursor()
{
    if (!waitCursor_) return;
    waitCursor_ = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void CWin32FrontEnd::FocusControl(int id)
{
    if (HWND control = GetDlgItem(main_->Window(), id))
        SendMessageW(main_->Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

void CWin32FrontEnd::SelectEditText(int id)
{
    HWND edit = GetDlgItem(main_->Window(), id);
    if (!edit) return;
    // All of it selected, the caret (and so the end of the path) in view.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
}
