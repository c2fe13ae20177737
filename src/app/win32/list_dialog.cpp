#include "list_dialog.h"

#include <algorithm>

#include "platform/wide_text_win32.h"
#include "resource_ids.h"

namespace {

struct ListDialog {
    std::wstring text;
    bool fitToLines = false;
    HFONT font = nullptr;
};

// Text with bare line feeds as CR LF, which a multi-line edit needs.
std::wstring EditLines(const std::string& text)
{
    std::wstring lines;
    for (wchar_t c : WideOf(text)) {
        if (c == L'\n' && (lines.empty() || lines.back() != L'\r')) lines += L'\r';
        lines += c;
    }
    return lines;
}

size_t LongestLine(const std::wstring& text)
{
    size_t longest = 0, current = 0;
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        current = c == L'\n' ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest;
}

// Widens the list (and the dialog, CLOSE kept in its middle) to hold characters columns.
void FitWidth(HWND window, HFONT font, size_t characters)
{
    HWND list = GetDlgItem(window, IDC_VERSION_LIST);
    HDC dc = GetDC(list);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE zero{};
    GetTextExtentPoint32W(dc, L"0", 1, &zero);
    SelectObject(dc, previous);
    ReleaseDC(list, dc);
    RECT listRect{};
    GetWindowRect(list, &listRect);
    const int margins = GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
    int wanted = zero.cx * int(characters) + margins;
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    wanted = std::min<int>(wanted, (monitor.rcWork.right - monitor.rcWork.left) * 9 / 10);
    const int grow = wanted - (listRect.right - listRect.left);
    if (grow <= 0) return;
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, frame.left - grow / 2, frame.top, frame.right - frame.left + grow,
                 frame.bottom - frame.top, SWP_NOZORDER);
    SetWindowPos(list, nullptr, 0, 0, listRect.right - listRect.left + grow, listRect.bottom - listRect.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    HWND close = GetDlgItem(window, IDCANCEL);
    RECT closeRect{};
    GetWindowRect(close, &closeRect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&closeRect), 2);
    SetWindowPos(close, nullptr, closeRect.left + grow / 2, closeRect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* list = reinterpret_cast<ListDialog*>(lParam);
        list->font = ListFont(window);
        SendDlgItemMessageW(window, IDC_VERSION_LIST, WM_SETFONT, reinterpret_cast<WPARAM>(list->font), FALSE);
        // A line is 15 + 1 + 20 characters; room for one more.
        FitWidth(window, list->font, list->fitToLines ? LongestLine(list->text) + 1 : 38);
        SetDlgItemTextW(window, IDC_VERSION_LIST, list->text.c_str());
        SetFocus(GetDlgItem(window, IDCANCEL));
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(window, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

}  // namespace

HFONT ListFont(HWND window)
{
    // The dialog font's height; the face is fixed-pitch: Consolas, which every
    // Windows since Vista has, else whatever fixed face the system maps to.
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW face{};
    if (!dialogFont || !GetObjectW(dialogFont, sizeof face, &face)) face.lfHeight = -12;
    face.lfWidth = 0;
    face.lfWeight = FW_NORMAL;
    face.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    face.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(face.lfFaceName, L"Consolas");
    return CreateFontIndirectW(&face);
}

void ShowListDialog(HINSTANCE instance, HWND owner, int templateId, const std::string& text, bool fitToLines)
{
    ListDialog list{EditLines(text), fitToLines, nullptr};
    DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, Procedure, reinterpret_cast<LPARAM>(&list));
    if (list.font) DeleteObject(list.font);
}
