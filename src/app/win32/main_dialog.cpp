#include "main_dialog.h"

#include <algorithm>

#include <commctrl.h>
#include <windowsx.h>

#include "app/ip_address_parts.h"
#include "app/updater_dlg.h"
#include "platform/stop_request.h"
#include "platform/wide_text_win32.h"
#include "resource_ids.h"

namespace {

// Template 102 in dialog units: the face ends where the kept block starts;
// the panel starts below the block and moves up by the block's height while
// none is kept.
constexpr int FaceBottom = 98;
constexpr int PanelTop = 150;
constexpr int PanelBottom = 404;
constexpr int KeptShift = PanelTop - FaceBottom;
constexpr int DialogWidth = 229;
constexpr UINT ShowFocusMessage = WM_APP + 1;

static_assert(IDC_RADIO_RS232C == ControlId::RadioRs232c && IDC_PORT_LIST == ControlId::PortList &&
                  IDC_IP_ADDRESS == ControlId::IpAddress && IDC_TARGET_FIRST == ControlId::FirstTargetBox &&
                  IDC_UPDATE == ControlId::UpdateButton && IDC_SKIP == ControlId::SkipBox &&
                  IDC_CHECK_VERSION == ControlId::CheckVersionButton && IDC_PORT_EDIT == ControlId::PortEdit,
              "the template's IDs are the dialog model's");

bool IsKeptControl(int id) { return id >= IDC_KEPT_GROUP && id <= IDC_MOVE_ASIDE; }

// Labels and groups that belong to the hidden controls, and the panel's own button.
bool IsPanelDecoration(int id)
{
    return (id >= IDC_PANEL_FIRST && id <= IDC_PANEL_FIRST + 9) || id == IDC_BAUD_LABEL || id == IDC_FRAME_PORT_LABEL ||
           id == IDC_PRODUCT_VERSIONS;
}

std::wstring WindowText(HWND window)
{
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

void SetTextIfChanged(HWND window, const std::string& text)
{
    const std::wstring wide = WideOf(text);
    if (WindowText(window) != wide) SetWindowTextW(window, wide.c_str());
}

// The four edits of an IP address control, left to right.
std::vector<HWND> AddressFields(HWND control)
{
    std::vector<HWND> fields;
    for (HWND child = GetWindow(control, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        fields.push_back(child);
    std::sort(fields.begin(), fields.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;
    });
    return fields;
}

IpAddressParts AddressText(HWND control)
{
    IpAddressParts parts;
    const std::vector<HWND> fields = AddressFields(control);
    for (size_t i = 0; i < parts.size() && i < fields.size(); ++i) parts[i] = Utf8Of(WindowText(fields[i]));
    return parts;
}

}  // namespace

CMainDialog::CMainDialog(HINSTANCE instance)
{
    CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, Procedure, reinterpret_cast<LPARAM>(this));
}

CMainDialog::~CMainDialog()
{
    if (window_) DestroyWindow(window_);
}

INT_PTR CALLBACK CMainDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<CMainDialog*>(lParam)->window_ = window;
    }
    auto* self = reinterpret_cast<CMainDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

SIZE CMainDialog::DialogUnit() const
{
    RECT rect{0, 0, 4, 8};  // a character's width and height
    MapDialogRect(window_, &rect);
    return SIZE{rect.right, rect.bottom};
}

int CMainDialog::Pixels(int dialogUnits) const
{
    RECT rect{0, 0, 0, dialogUnits};
    MapDialogRect(window_, &rect);
    return rect.bottom;
}

INT_PTR CMainDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        layoutUnit_ = DialogUnit();
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT rect{};
            GetWindowRect(child, &rect);
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
            layout_[GetDlgCtrlID(child)] = rect;
        }
        const CDialogModel layout;
        for (const DialogControl& control : layout.Controls()) shown_[control.id] = control.shown;
        Arrange();
        return TRUE;
    }
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == AboutCommand) {
            if (dialog_ && !dialog_->Ended() && !busy_)
                RunCommand(false, [this] { dialog_->OnSysCommand(AboutCommand); });
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // The close box during a command would end the dialog under the
        // running operation; like any other input it does nothing then.
        if (!busy_) Dispatch(ControlId::Cancel);
        return TRUE;
    case WM_SETCURSOR:
        // The wait cursor while a command runs.
        if (!busy_) return FALSE;
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_NEXTDLGCTL:
        // The focus moved by message (an automation script's, or the program's
        // own): it is brought into view once the dialog has moved it.
        PostMessageW(window_, ShowFocusMessage, 0, 0);
        return FALSE;
    case ShowFocusMessage: ShowFocusedControl(); return TRUE;
    case WM_VSCROLL: OnScroll(LOWORD(wParam)); return TRUE;
    case WM_MOUSEWHEEL: ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) * Pixels(12) / WHEEL_DELTA); return TRUE;
    case WM_DPICHANGED: {
        // Windows has scaled the dialog's font and controls; the places follow from the new dialog units.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Arrange();
        return TRUE;
    }
    default: return FALSE;
    }
}

void CMainDialog::OnCommand(int id, int code)
{
    if (code != BN_CLICKED) return;
    switch (id) {
    case IDC_ADVANCED: SetAdvancedOpen(IsDlgButtonChecked(window_, IDC_ADVANCED) == BST_CHECKED); return;
    case IDC_RESTORE:
    case IDC_MOVE_ASIDE: {
        if (!dialog_ || dialog_->Ended() || busy_) return;
        const bool restore = id == IDC_RESTORE;
        if (restore && AddressRefused()) return;
        RunCommand(restore, [this, restore] {
            if (restore)
                dialog_->OnRestoreParameters();
            else
                dialog_->OnDiscardParameters();
        });
        return;
    }
    case IDC_PRODUCT_VERSIONS:
        if (!dialog_ || dialog_->Ended() || busy_ || AddressRefused()) return;
        RunCommand(false, [this] { (void)dialog_->OnProductVersions(); });
        return;
    default: break;
    }
    // Check boxes have no handler: their state is read when a command takes the controls.
    const bool targetBox = id >= ControlId::FirstTargetBox && id <= ControlId::LastTargetBox;
    if (targetBox || id == ControlId::BackupBox || id == ControlId::SkipBox) return;
    Dispatch(id);
}

void CMainDialog::Dispatch(int id)
{
    if (!dialog_ || dialog_->Ended() || busy_) return;
    // The commands that reach the product go nowhere near an address the operator did not type.
    if ((id == ControlId::CheckCommButton || id == ControlId::UpdateButton) && AddressRefused()) return;
    RunCommand(id == ControlId::UpdateButton, [this, id] { dialog_->OnCommand(id); });
}

void CMainDialog::RunCommand(bool stoppable, const std::function<void()>& command)
{
    ++busy_;
    stoppable_ = stoppable;
    command();
    // A stop belongs to the run it was asked for in; the next command starts afresh.
    ClearStopRequest();
    stoppable_ = false;
    --busy_;
}

bool CMainDialog::AddressRefused()
{
    HWND address = GetDlgItem(window_, IDC_IP_ADDRESS);
    if (!IsWindowEnabled(address)) return false;
    const IpAddressParts parts = AddressText(address);
    const int refused = RefusedIpAddressPart(parts);
    if (refused < 0) return false;
    MessageBoxW(window_, WideOf(IpAddressProblem(parts)).c_str(), WindowText(window_).c_str(),
                MB_OK | MB_ICONWARNING);
    const std::vector<HWND> fields = AddressFields(address);
    if (size_t(refused) < fields.size()) {
        SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(fields[size_t(refused)]), TRUE);
        SendMessageW(fields[size_t(refused)], EM_SETSEL, 0, -1);
    }
    return true;
}

bool CMainDialog::BypassesDialogKeys(const MSG& message) const
{
    constexpr int EscapeKeyCode = 27;
    if (message.message != WM_KEYDOWN && message.message != WM_KEYUP && message.message != WM_CHAR) return false;
    if (message.wParam != VK_ESCAPE || !IsChild(window_, message.hwnd)) return false;
    return !dialog_ || dialog_->PreTranslateKey(EscapeKeyCode);
}

void CMainDialog::Refresh(const CDialogModel& model)
{
    SetTextIfChanged(window_, model.title);
    if (!aboutAdded_ && !model.aboutMenuText.empty()) {
        HMENU menu = GetSystemMenu(window_, FALSE);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, AboutCommand, WideOf(model.aboutMenuText).c_str());
        aboutAdded_ = true;
    }
    for (const DialogControl& control : model.Controls()) {
        HWND widget = GetDlgItem(window_, control.id);
        if (!widget) continue;
        shown_[control.id] = control.shown;
        if (bool(IsWindowEnabled(widget)) != control.enabled) EnableWindow(widget, control.enabled);
        switch (control.kind) {
        case ControlKind::Radio:
        case ControlKind::CheckBox:
        case ControlKind::Button:
            SetTextIfChanged(widget, control.text);
            if (control.kind != ControlKind::Button)
                SendMessageW(widget, BM_SETCHECK, control.value ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::DropDownList: {
            bool same = int(SendMessageW(widget, CB_GETCOUNT, 0, 0)) == int(control.items.size());
            for (size_t i = 0; same && i < control.items.size(); ++i) {
                std::wstring item(size_t(SendMessageW(widget, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
                item.resize(size_t(SendMessageW(widget, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
                same = item == WideOf(control.items[i]);
            }
            if (!same) {
                SendMessageW(widget, CB_RESETCONTENT, 0, 0);
                for (const std::string& item : control.items)
                    SendMessageW(widget, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(item).c_str()));
            }
            SendMessageW(widget, CB_SETCURSEL, control.value < int(control.items.size()) ? control.value : -1, 0);
            break;
        }
        case ControlKind::Edit: SetTextIfChanged(widget, control.text); break;
        case ControlKind::IpAddress: {
            // The model keeps its last good address while a part is refused (the
            // window takes none then): showing it again would undo the operator's typing.
            const bool typedRefused = RefusedIpAddressPart(AddressText(widget)) >= 0;
            if (typedRefused && control.address == shownAddress_) break;
            shownAddress_ = control.address;
            const auto& a = control.address;
            if (ParseIpAddressParts(AddressText(widget)) != std::optional(a))
                SendMessageW(widget, IPM_SETADDRESS, 0, MAKEIPADDRESS(a[0], a[1], a[2], a[3]));
            break;
        }
        }
    }
    SetTextIfChanged(GetDlgItem(window_, IDC_KEPT_TEXT), model.keptBlockText);
    keptShown_ = !model.keptBlockText.empty();
    EnableWindow(GetDlgItem(window_, IDC_RESTORE), model.keptBlockActions);
    EnableWindow(GetDlgItem(window_, IDC_MOVE_ASIDE), model.keptBlockActions);
    EnableWindow(GetDlgItem(window_, IDC_PRODUCT_VERSIONS), model.ProductVersionsEnabled());
    Arrange();
}

void CMainDialog::TakeControls(CDialogModel& model) const
{
    for (DialogControl& control : const_cast<std::vector<DialogControl>&>(model.Controls())) {
        HWND widget = GetDlgItem(window_, control.id);
        if (!widget) continue;
        switch (control.kind) {
        case ControlKind::Radio:
        case ControlKind::CheckBox:
            control.value = SendMessageW(widget, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            break;
        case ControlKind::Button: break;
        case ControlKind::DropDownList: control.value = int(SendMessageW(widget, CB_GETCURSEL, 0, 0)); break;
        case ControlKind::Edit: control.text = Utf8Of(WindowText(widget)); break;
        case ControlKind::IpAddress:
            // A refused part gives no address: the model keeps its last one, and AddressRefused stops the commands.
            if (const auto address = ParseIpAddressParts(AddressText(widget))) control.address = *address;
            break;
        }
    }
}

void CMainDialog::SetAdvancedOpen(bool open)
{
    advancedOpen_ = open;
    CheckDlgButton(window_, IDC_ADVANCED, open ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(window_, IDC_ADVANCED, open ? L"Advanced <<" : L"Advanced >>");
    Arrange();
}

void CMainDialog::Arrange()
{
    const int shift = keptShown_ ? 0 : Pixels(KeptShift);
    const int faceBottom = Pixels(FaceBottom);
    // The template's places at the dialog units of now (another screen's DPI).
    const SIZE unit = DialogUnit();
    const auto scaled = [&](const RECT& r) {
        return RECT{MulDiv(r.left, unit.cx, layoutUnit_.cx), MulDiv(r.top, unit.cy, layoutUnit_.cy),
                    MulDiv(r.right, unit.cx, layoutUnit_.cx), MulDiv(r.bottom, unit.cy, layoutUnit_.cy)};
    };
    HDWP moves = BeginDeferWindowPos(int(layout_.size()));
    for (const auto& [id, original] : layout_) {
        const RECT rect = scaled(original);
        HWND child = GetDlgItem(window_, id);
        bool visible = true;
        if (IsKeptControl(id)) {
            visible = keptShown_;
        } else if (IsPanelDecoration(id)) {
            visible = advancedOpen_;
        } else if (const auto shown = shown_.find(id); shown != shown_.end()) {
            visible = shown->second || (advancedOpen_ && id != IDOK && id != IDCANCEL);
        }
        const int dy = (rect.top >= faceBottom && !IsKeptControl(id) ? shift : 0) + scroll_;
        if (moves)
            moves = DeferWindowPos(
                moves, child, nullptr, rect.left, rect.top - dy, 0, 0,
                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (moves) EndDeferWindowPos(moves);

    contentHeight_ =
        faceBottom + (keptShown_ ? Pixels(KeptShift) : 0) + (advancedOpen_ ? Pixels(PanelBottom - PanelTop) : 0);
    // The window takes the height its content asks for, within the screen's free area.
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    RECT frame{}, client{};
    GetWindowRect(window_, &frame);
    GetClientRect(window_, &client);
    const bool scrolling = GetWindowLongW(window_, GWL_STYLE) & WS_VSCROLL;
    const int barWidth = scrolling ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    const int frameWidth = (frame.right - frame.left) - (client.right - client.left) - barWidth;
    const int frameHeight = (frame.bottom - frame.top) - (client.bottom - client.top);
    RECT width{0, 0, DialogWidth, 0};
    MapDialogRect(window_, &width);
    const int available = (work.bottom - work.top) - frameHeight;
    const int clientHeight = std::min(contentHeight_, available);
    const bool needsBar = contentHeight_ > clientHeight;
    ShowScrollBar(window_, SB_VERT, needsBar);
    const int newWidth = width.right + frameWidth + (needsBar ? GetSystemMetrics(SM_CXVSCROLL) : 0);
    const int newHeight = clientHeight + frameHeight;
    int top = frame.top;
    if (top + newHeight > work.bottom) top = work.bottom - newHeight;
    top = std::max<int>(top, work.top);
    SetWindowPos(window_, nullptr, frame.left, top, newWidth, newHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    if (needsBar) {
        SCROLLINFO info{sizeof info,
                        SIF_RANGE | SIF_PAGE | SIF_POS,
                        0,
                        contentHeight_ - 1,
                        UINT(clientHeight),
                        std::min(scroll_, contentHeight_ - clientHeight),
                        0};
        SetScrollInfo(window_, SB_VERT, &info, TRUE);
    }
    const int limit = needsBar ? contentHeight_ - clientHeight : 0;
    if (scroll_ > limit) ScrollTo(limit);
}

void CMainDialog::ScrollTo(int position)
{
    RECT client{};
    GetClientRect(window_, &client);
    const int limit = std::max<int>(0, contentHeight_ - client.bottom);
    position = std::clamp(position, 0, limit);
    if (position == scroll_) return;
    scroll_ = position;
    SetScrollPos(window_, SB_VERT, scroll_, TRUE);
    Arrange();
    InvalidateRect(window_, nullptr, TRUE);
}

void CMainDialog::OnScroll(int request)
{
    RECT client{};
    GetClientRect(window_, &client);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window_, SB_VERT, &info);
    const int line = Pixels(12);
    switch (request) {
    case SB_LINEUP: ScrollTo(scroll_ - line); break;
    case SB_LINEDOWN: ScrollTo(scroll_ + line); break;
    case SB_PAGEUP: ScrollTo(scroll_ - client.bottom); break;
    case SB_PAGEDOWN: ScrollTo(scroll_ + client.bottom); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(contentHeight_); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
    default: break;
    }
}

void CMainDialog::ShowFocusedControl()
{
    HWND focus = GetFocus();
    if (!focus || !IsChild(window_, focus)) return;
    while (GetParent(focus) != window_) focus = GetParent(focus);  // an IP address part: its control
    RECT rect{}, client{};
    GetWindowRect(focus, &rect);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
    GetClientRect(window_, &client);
    if (rect.top < 0)
        ScrollTo(scroll_ + rect.top - Pixels(4));
    else if (rect.bottom > client.bottom)
        ScrollTo(scroll_ + rect.bottom - client.bottom + Pixels(4));
}
