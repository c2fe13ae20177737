// Drives kestrune.exe's window as a plant's automation script would: finds
// the window by its title and its controls by ID, and works them with
// messages (no screen coordinates). Runs the commands it is given in order,
// prints one line for each, and stops at the first that fails (exit 1).
// Every wait is bounded by the seconds it is given.
//
//   window TITLE SECONDS    wait for the visible top-level window TITLE
//   click ID                press button ID of the window (posted: the command may run long)
//   ip A.B.C.D              set the IP address control 1053
//   ip-part N TEXT          type TEXT into part N (1-4) of the IP address control
//   key ID VK               the key VK (13 Enter, 27 Escape) pressed on control ID
//   close                   the close box (WM_CLOSE)
//   no-box                  no box or dialog is open over the window now
//   check ID 0|1            tick or untick check box ID
//   text ID                 print the text of control ID
//   state ID                print whether control ID is visible, enabled and ticked
//   enabled ID SECONDS      wait until control ID is enabled (the command has ended)
//   status TEXT SECONDS     wait until the Status window's line holds TEXT
//   status-click ID         press button ID of the Status window (Stop)
//   box SECONDS             wait for a box owned by the window (or its Status window): print caption and text
//   answer ID               press button ID of that box (1 OK, 6 Yes, 7 No, 2 CLOSE)
//   list SECONDS            wait for a list dialog owned by the window: print its title and text
//   open PATH SECONDS       wait for the open-file dialog, choose PATH in it
//   reach                   every shown control of the window can be scrolled into view on the screen
//   shot FILE               the whole screen into a BMP file
//   gone SECONDS            wait until the window is gone
//   syscommand N [L]        system menu command N with lParam L (16: About)
//   cancel-mode             end the window's menu (opened by syscommand 61696 32: the system menu)
#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

HWND mainWindow = nullptr;
HWND lastBox = nullptr;

std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()))) - 1);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    std::string text(wide.size() * 4 + 1, '\0');
    text.resize(
        size_t(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), int(text.size()), nullptr, nullptr)) - 1);
    return text;
}

// One line per CR LF or LF, joined by " | " so that a box's text prints on one line.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        line += text[i] == '\n' ? std::string(" | ") : std::string(1, text[i]);
    }
    return line;
}

std::string Text(HWND window)
{
    // Through the message, which reaches another process's controls.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(size_t(length) + 1, L'\0');
    text.resize(size_t(SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()))));
    return Utf8(text);
}

std::string ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return Utf8(name);
}

int Fail(const std::string& what)
{
    std::printf("error: %s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

template <typename Found>
bool WaitFor(double seconds, Found found)
{
    for (int tick = 0; tick <= int(seconds * 50); ++tick) {
        if (found()) return true;
        Sleep(20);
    }
    return false;
}

struct Search {
    HWND owner;
    std::wstring title;  // empty: any but "Status"
    HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
    if (search->owner && GetWindow(window, GW_OWNER) != search->owner) return TRUE;
    const std::wstring title = Wide(Text(window));
    if (search->title.empty() ? title == L"Status" : title != search->title) return TRUE;
    search->found = window;
    return FALSE;
}

HWND Owned(HWND owner, const std::wstring& title = L"")
{
    Search search{owner, title, nullptr};
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND StatusWindow() { return mainWindow ? Owned(mainWindow, L"Status") : nullptr; }

// A box's own text: the static that is not an icon.
std::string BoxText(HWND box)
{
    if (HWND text = GetDlgItem(box, 0xFFFF)) return Text(text);
    std::string all;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Static" && IsWindowVisible(child)) all += Text(child);
    return all;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

int Reach()
{
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(mainWindow, MONITOR_DEFAULTTONEAREST), &monitor);
    int reached = 0;
    for (HWND child = GetWindow(mainWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const int id = GetDlgCtrlID(child);
        RECT client{}, rect{};
        const auto inView = [&] {
            GetClientRect(mainWindow, &client);
            MapWindowPoints(mainWindow, nullptr, reinterpret_cast<POINT*>(&client), 2);
            GetWindowRect(child, &rect);
            return Inside(rect, client) && Inside(rect, monitor.rcWork);
        };
        bool seen = false;
        if (IsWindowEnabled(child) && (GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP)) {
            // Brought into view as Tab brings it (the window scrolls to the focus).
            SendMessageW(mainWindow, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(child), TRUE);
            seen = WaitFor(5, inView);
        } else {
            // What the focus cannot reach, the scroll bar does, a line at a time.
            for (int step = 0; step < 200 && !(seen = inView()); ++step)
                SendMessageW(mainWindow, WM_VSCROLL, rect.top < client.top ? SB_LINEUP : SB_LINEDOWN, 0);
        }
        if (!seen)
            return Fail("control " + std::to_string(id) + " (" + OneLine(Text(child)) + ") at " +
                        std::to_string(rect.left) + "," + std::to_string(rect.top) + "-" + std::to_string(rect.right) +
                        "," + std::to_string(rect.bottom) + " is not inside the window's client area " +
                        std::to_string(client.left) + "," + std::to_string(client.top) + "-" +
                        std::to_string(client.right) + "," + std::to_string(client.bottom) + " on the screen");
        ++reached;
    }
    RECT frame{};
    GetWindowRect(mainWindow, &frame);
    if (!Inside(frame, monitor.rcMonitor)) return Fail("the window's frame is off the screen");
    std::printf("reach %d controls, window %ldx%ld\n", reached, frame.right - frame.left, frame.bottom - frame.top);
    return 0;
}

int Shot(const std::string& path)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const DWORD stride = DWORD((width * 3 + 3) & ~3);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + stride * DWORD(height);
    FILE* out = std::fopen(path.c_str(), "wb");
    bool written = out && std::fwrite(&file, sizeof file, 1, out) == 1 &&
                   std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                   std::fwrite(bits, stride * DWORD(height), 1, out) == 1;
    if (out) written = std::fclose(out) == 0 && written;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!written) return Fail("cannot write " + path);
    std::printf("shot %s %dx%d\n", path.c_str(), width, height);
    return 0;
}

HWND Control(int id) { return mainWindow ? GetDlgItem(mainWindow, id) : nullptr; }

// Returns once the window's thread has taken every message sent before: a
// posted click has started its command (which pumps messages while it runs).
bool Settle()
{
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(mainWindow, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result) != 0 || !IsWindow(mainWindow);
}

BOOL CALLBACK Repaint(HWND window, LPARAM process)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(process) && IsWindowVisible(window))
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    return TRUE;
}

// Every window of the program painted, before a picture is taken.
void PaintAll()
{
    DWORD process = 0;
    GetWindowThreadProcessId(mainWindow, &process);
    EnumWindows(Repaint, LPARAM(process));
    Settle();
}

int Run(const std::vector<std::string>& words, size_t& at)
{
    const std::string command = words[at++];
    auto next = [&]() -> std::string { return at < words.size() ? words[at++] : std::string(); };
    if (command == "window") {
        const std::wstring title = Wide(next());
        const double seconds = std::atof(next().c_str());
        if (!WaitFor(seconds, [&] {
                HWND found = FindWindowW(nullptr, title.c_str());
                mainWindow = found && IsWindowVisible(found) ? found : nullptr;
                return mainWindow != nullptr;
            }))
            return Fail("no window " + Utf8(title));
        std::printf("window %s\n", Utf8(title).c_str());
        return 0;
    }
    if (!mainWindow) return Fail("no window found yet");
    if (command == "click" || command == "check" || command == "text" || command == "state" || command == "enabled") {
        const int id = std::atoi(next().c_str());
        HWND control = Control(id);
        if (!control) return Fail("no control " + std::to_string(id));
        if (command == "click") {
            PostMessageW(control, BM_CLICK, 0, 0);
            if (!Settle()) return Fail("the window took no messages after the click on " + std::to_string(id));
            std::printf("click %d\n", id);
        } else if (command == "check") {
            const bool on = next() == "1";
            if ((SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) != on) PostMessageW(control, BM_CLICK, 0, 0);
            if (!WaitFor(10, [&] { return (SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) == on; }))
                return Fail("check box " + std::to_string(id) + " did not change");
            std::printf("check %d %d\n", id, on ? 1 : 0);
        } else if (command == "text") {
            std::printf("text %d: %s\n", id, OneLine(Text(control)).c_str());
        } else if (command == "state") {
            std::printf("state %d: visible=%d enabled=%d checked=%d\n", id, IsWindowVisible(control) ? 1 : 0,
                        IsWindowEnabled(control) ? 1 : 0,
                        SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        } else {
            const double seconds = std::atof(next().c_str());
            if (!WaitFor(seconds, [&] { return IsWindowEnabled(control) != FALSE; }))
                return Fail("control " + std::to_string(id) + " stayed disabled");
            std::printf("enabled %d\n", id);
        }
        return 0;
    }
    if (command == "ip") {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(next().c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return Fail("ip A.B.C.D");
        SendMessageW(Control(1053), IPM_SETADDRESS, 0, MAKEIPADDRESS(a, b, c, d));
        std::printf("ip %u.%u.%u.%u\n", a, b, c, d);
        return 0;
    }
    if (command == "ip-part") {
        const int part = std::atoi(next().c_str());
        const std::wstring text = Wide(next());
        std::vector<HWND> fields;
        for (HWND child = GetWindow(Control(1053), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            fields.push_back(child);
        // Left to right, whatever order the control made them in.
        std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
            RECT ra{}, rb{};
            GetWindowRect(a, &ra);
            GetWindowRect(b, &rb);
            return ra.left < rb.left;
        });
        if (part < 1 || size_t(part) > fields.size()) return Fail("no part " + std::to_string(part));
        SendMessageW(fields[size_t(part - 1)], WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        std::printf("ip-part %d %s\n", part, Utf8(text).c_str());
        return 0;
    }
    if (command == "key") {
        const int id = std::atoi(next().c_str());
        const WPARAM key = WPARAM(std::atoi(next().c_str()));
        HWND control = Control(id);
        if (!control) return Fail("no control " + std::to_string(id));
        PostMessageW(control, WM_KEYDOWN, key, 1);
        if (key == VK_RETURN || key == VK_ESCAPE) PostMessageW(control, WM_CHAR, key, 1);
        PostMessageW(control, WM_KEYUP, key, LPARAM(0xC0000001));
        if (!Settle()) return Fail("the window took no messages after the key");
        std::printf("key %d %d\n", id, int(key));
        return 0;
    }
    if (command == "close") {
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        std::printf("close\n");
        return 0;
    }
    if (command == "no-box") {
        // Settled first: a box a key opened is up before the window takes the next message.
        Settle();
        HWND box = Owned(mainWindow);
        if (box) return Fail("a box is open: " + Text(box) + ": " + OneLine(BoxText(box)));
        if (!IsWindowVisible(mainWindow)) return Fail("the window has gone");
        std::printf("no-box\n");
        return 0;
    }
    if (command == "status") {
        const std::string wanted = next();
        const double seconds = std::atof(next().c_str());
        std::string seen;
        if (!WaitFor(seconds, [&] {
                HWND status = StatusWindow();
                if (status) seen = Text(GetDlgItem(status, 1043));
                return status && seen.find(wanted) != std::string::npos;
            }))
            return Fail("the Status window did not show " + wanted + " (last: " + seen + ")");
        std::printf("status %s\n", seen.c_str());
        return 0;
    }
    if (command == "status-click") {
        const int id = std::atoi(next().c_str());
        HWND status = StatusWindow();
        if (!status || !GetDlgItem(status, id)) return Fail("no Status window with control " + std::to_string(id));
        PostMessageW(GetDlgItem(status, id), BM_CLICK, 0, 0);
        std::printf("status-click %d\n", id);
        return 0;
    }
    if (command == "box" || command == "list") {
        const double seconds = std::atof(next().c_str());
        HWND box = nullptr;
        // A box counts once it has its buttons (a list: its text).
        if (!WaitFor(seconds, [&] {
                box = Owned(mainWindow);
                if (!box) {
                    HWND status = StatusWindow();
                    box = status ? Owned(status) : nullptr;
                }
                return box && (GetDlgItem(box, IDOK) || GetDlgItem(box, IDCANCEL) || GetDlgItem(box, IDNO));
            }))
            return Fail("no " + command + " appeared");
        lastBox = box;
        const std::string text = command == "box" ? BoxText(box) : Text(GetDlgItem(box, 1052));
        std::printf("%s %s: %s\n", command.c_str(), Text(box).c_str(), OneLine(text).c_str());
        return 0;
    }
    if (command == "answer") {
        const int id = std::atoi(next().c_str());
        HWND box = lastBox;
        if (!box || !IsWindow(box) || !GetDlgItem(box, id)) return Fail("no box with button " + std::to_string(id));
        PostMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
        if (!WaitFor(30, [&] { return !IsWindow(box); })) return Fail("the box stayed");
        Settle();
        std::printf("answer %d\n", id);
        return 0;
    }
    if (command == "open") {
        const std::wstring path = Wide(next());
        const double seconds = std::atof(next().c_str());
        HWND dialog = nullptr;
        // The file name field: cmb13 of the Explorer-style dialog, or its edt1.
        HWND name = nullptr;
        if (!WaitFor(seconds, [&] {
                dialog = Owned(mainWindow);
                name = dialog ? GetDlgItem(dialog, 0x47C) : nullptr;
                if (dialog && !name) name = GetDlgItem(dialog, 0x480);
                return name != nullptr;
            }))
            return Fail("no open-file dialog appeared");
        std::printf("open-dialog %s\n", Text(dialog).c_str());
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        if (!WaitFor(30, [&] { return !IsWindow(dialog); })) return Fail("the open-file dialog stayed");
        std::printf("open %s\n", Utf8(path).c_str());
        return 0;
    }
    if (command == "syscommand") {
        const int id = std::atoi(next().c_str());
        const std::string parameter =
            at < words.size() && std::isdigit(static_cast<unsigned char>(words[at][0])) ? next() : "0";
        PostMessageW(mainWindow, WM_SYSCOMMAND, WPARAM(id), LPARAM(std::atoi(parameter.c_str())));
        std::printf("syscommand %d\n", id);
        return 0;
    }
    if (command == "cancel-mode") {
        PostMessageW(mainWindow, WM_CANCELMODE, 0, 0);
        std::printf("cancel-mode\n");
        return 0;
    }
    if (command == "reach") return Reach();
    if (command == "shot") {
        PaintAll();
        return Shot(next());
    }
    if (command == "gone") {
        const double seconds = std::atof(next().c_str());
        if (!WaitFor(seconds, [&] { return !IsWindow(mainWindow) || !IsWindowVisible(mainWindow); }))
            return Fail("the window stayed");
        std::printf("gone\n");
        return 0;
    }
    return Fail("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    size_t at = 0;
    while (at < words.size()) {
        if (Run(words, at) != 0) return 1;
        std::fflush(stdout);
    }
    return 0;
}
