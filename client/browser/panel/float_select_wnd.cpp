/*
 * Shows a popup list of account names beside the mouse: each row has the name (fill), an edit cell
 * and, when the row skin has one, a delete cell; two add buttons sit outside the rows. Rows follow
 * `m_names`, which may arrive before or after the skin is built. `g_pOpenFloatSelectWnd` is set in
 * `Init` and cleared on every close path, so the low-level mouse hook acts only while this chooser
 * is up. A fill is only stored in `m_fill` for the caller to read after `ShowModal` returns. Edit,
 * delete and add close the window first and then announce the choice through `BLSubject` from a
 * thread of their own.
 */
#include "float_select_wnd.h"

#include <utility>

#include "notify/subject.h"
#include "panel_controls.h"
#include "site_text.h"
#include "threading/window_tasks.h"

using namespace DuiLib;

FloatSelectWnd* g_pOpenFloatSelectWnd = nullptr;

FloatSelectWnd::FloatSelectWnd() = default;

LPCTSTR FloatSelectWnd::GetWindowClassName() const {
    return L"FloatSelectWnd";
}

FloatSelectWnd::~FloatSelectWnd() {
    if (m_hook) ::UnhookWindowsHookEx(m_hook);
    // Cleared only when it still names this window, so a chooser opened after this one keeps its
    // entry.
    if (g_pOpenFloatSelectWnd == this) g_pOpenFloatSelectWnd = nullptr;
}

CDuiString FloatSelectWnd::GetSkinFolder() {
    return panel::kSkinFolder;
}
CDuiString FloatSelectWnd::GetSkinFile() {
    return L"AppSkin_FloatSelectWnd.xml";
}

// The list itself fills nothing: a click on it carries no account. Its rows' names do.
void FloatSelectWnd::InitWindow() {
    CControlUI* list = panel::Find(m_PaintManager, L"list_Account", true);
    // A skin without the list leaves `m_pList` null, and `FillList` then builds nothing.
    m_pList = list ? static_cast<CListUI*>(list->GetInterface(L"List")) : nullptr;
    for (const wchar_t* name : {L"btn_add1", L"btn_add2"})
        panel::Wire(m_PaintManager, name, MakeDelegate(this, &FloatSelectWnd::OnAdd));
}

void FloatSelectWnd::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_FloatFillWnd");
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The size comes from the client rect so that `MoveWindow` keeps it while moving the window.
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // The right edge lands 10 pixels left of the cursor and the top 110 above it; e.g. width 200
    // and cursor (800,500) give left 590, top 390.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::MoveWindow(m_hWnd, cursor.x - w - 10, cursor.y - 110, w, h, TRUE);
    FillList();
    // Set before the hook goes in, so the hook's first event already sees this chooser; the
    // `m_hook` check keeps a second `Init` from adding a second hook.
    g_pOpenFloatSelectWnd = this;
    if (!m_hook) m_hook = ::SetWindowsHookExW(WH_MOUSE_LL, &FloatSelectWnd::MouseHookProc, nullptr, 0);
}

// The skin may be built (and Init run) before or after the names arrive; the rows follow them.
void FloatSelectWnd::SetNames(std::vector<std::string> names) {
    m_names = std::move(names);
    // Before the skin is built, `Init`'s own `FillList` makes the rows instead.
    if (IsInit()) FillList();
}

void FloatSelectWnd::FillList() {
    if (!m_pList) return;
    {
        // Clearing first keeps a repeated fill from doubling the rows.
        m_pList->RemoveAll();
        // Walks the names backwards, so {a,b,c} gives rows c, b, a with the last name on top.
        for (auto name = m_names.rbegin(); name != m_names.rend(); ++name) {
            CDialogBuilder builder;
            CControlUI* row =
                builder.Create(L"AppSkin_FloatSelectItem.xml", nullptr, nullptr, &m_PaintManager);
            if (!row) continue;
            m_pList->Add(row);
            auto* cells = static_cast<CContainerUI*>(row->GetInterface(L"IContainer"));
            // A row with fewer than two cells stays in the list but is left unwired.
            if (!cells || cells->GetCount() < 2) continue;
            const std::wstring text = StringToWString(*name);
            CControlUI* user = cells->GetItemAt(0);
            user->SetText(text.c_str());
            user->OnNotify += MakeDelegate(this, &FloatSelectWnd::OnFill);
            CControlUI* edit = cells->GetItemAt(1);
            // The edit and delete cells keep the name in their user data, because their own text
            // is not the name; `OnEdit` and `OnDelete` read it back from there.
            edit->SetUserData(text.c_str());
            edit->OnNotify += MakeDelegate(this, &FloatSelectWnd::OnEdit);
            if (cells->GetCount() > 2) {
                CControlUI* remove = cells->GetItemAt(2);
                remove->SetUserData(text.c_str());
                remove->OnNotify += MakeDelegate(this, &FloatSelectWnd::OnDelete);
            }
        }
    }
}

bool FloatSelectWnd::OnFill(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (!msg || !msg->pSender) return true;
    // Only this path sets `m_fill`; any other close leaves it empty, and the caller takes that as
    // "no fill".
    m_fill = std::wstring(msg->pSender->GetText().GetData());
    // Cleared before `Close`, so the hook no longer acts on a window that is closing.
    g_pOpenFloatSelectWnd = nullptr;
    Close(1);
    return true;
}

bool FloatSelectWnd::OnEdit(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (msg && msg->pSender) Choose(kActionEdit, msg->pSender->GetUserData().GetData());
    return true;
}

bool FloatSelectWnd::OnDelete(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (msg && msg->pSender) Choose(kActionDelete, msg->pSender->GetUserData().GetData());
    return true;
}

bool FloatSelectWnd::OnAdd(void* argument) {
    if (panel::NotificationOf(argument, DUI_MSGTYPE_CLICK)) Choose(kActionAdd, {});
    return true;
}

// The close is posted before the announcement can post its work to this thread, so the chooser is
// gone before the window the choice opens (never both on the screen, nor one modal loop inside the
// other).
void FloatSelectWnd::Choose(int action, std::wstring account) {
    g_pOpenFloatSelectWnd = nullptr;
    Close(1);
    // When the thread cannot be started, the choice is only logged and nothing is announced.
    if (!RunOnOwnThread([action, account = std::move(account)] { NotifyChoice(action, account); }))
        ::OutputDebugStringW(L"side panel: the choice could not be announced\n");
}

void FloatSelectWnd::NotifyChoice(int action, std::wstring account) {
    switch (action) {
        case kActionDelete:
        case kActionEdit:
            // The pointer refers to this call's local copy and is valid only while `Notify` runs.
            BLSubject::Instance()->Notify(action, reinterpret_cast<WPARAM>(&account), 0, -1);
            break;
        case kActionAdd:
            BLSubject::Instance()->Notify(action, 0, 0, -1);
            break;
        default:
            break;
    }
}

// Runs on the chooser's thread while it pumps messages: it only posts the chooser's close.
LRESULT CALLBACK FloatSelectWnd::MouseHookProc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && message == WM_LBUTTONUP && g_pOpenFloatSelectWnd) {
        const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        // A release over one of the chooser's controls keeps it open; a release anywhere else,
        // including blank parts of the chooser, closes it.
        if (!IsCursorOverControl(event->pt)) {
            g_pOpenFloatSelectWnd->Close(1);
            g_pOpenFloatSelectWnd = nullptr;
        }
    }
    // Every event is passed on, so other hooks and windows still get the mouse.
    return ::CallNextHookEx(nullptr, code, message, data);
}

bool FloatSelectWnd::IsCursorOverControl(POINT screen) {
    FloatSelectWnd* chooser = g_pOpenFloatSelectWnd;
    if (!chooser || !::IsWindow(chooser->GetHWND())) return false;
    POINT point = screen;
    ::ScreenToClient(chooser->GetHWND(), &point);
    RECT client{};
    ::GetClientRect(chooser->GetHWND(), &client);
    // A point inside the client area but over no control still counts as outside.
    if (!::PtInRect(&client, point)) return false;
    return chooser->m_PaintManager.FindControl(point) != nullptr;
}
