#include "duilib/ui_window.h"

#include "duilib/ui_manager.h"
#include "win/modal_owner.h"

namespace DuiLib {

namespace {
// The object of a window is kept in a window property, so that a subclassed window keeps its own
// GWLP_USERDATA.
constexpr wchar_t kObjectProperty[] = L"DuiLib.CWindowWnd";
}  // namespace

CWindowWnd::CWindowWnd() : m_hWnd(NULL), m_OldWndProc(::DefWindowProcW), m_bSubclassed(false) {}
CWindowWnd::~CWindowWnd() {
    DetachWindow();
}

void CWindowWnd::DetachWindow() {
    // An object that goes before its window lets go of it, so no message reaches a dead object.
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    if (m_bSubclassed) {
        Unsubclass();
        return;
    }
    ::RemovePropW(m_hWnd, kObjectProperty);
    m_hWnd = NULL;
}

LPCTSTR CWindowWnd::GetSuperClassName() const {
    return NULL;
}
UINT CWindowWnd::GetClassStyle() const {
    return 0;
}
void CWindowWnd::OnFinalMessage(HWND) {}

HWND CWindowWnd::GetHWND() const {
    return m_hWnd;
}
CWindowWnd::operator HWND() const {
    return m_hWnd;
}

CWindowWnd* CWindowWnd::FromHandle(HWND hWnd) {
    return static_cast<CWindowWnd*>(::GetPropW(hWnd, kObjectProperty));
}

bool CWindowWnd::RegisterWindowClass() {
    WNDCLASSW wc = {};
    wc.style = GetClassStyle();
    wc.lpfnWndProc = CWindowWnd::__WndProc;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
    wc.lpszClassName = GetWindowClassName();
    ATOM atom = ::RegisterClassW(&wc);
    return atom != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool CWindowWnd::RegisterSuperclass() {
    // The new class runs __ControlProc, which hands unhandled messages to the super class's procedure.
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    if (!::GetClassInfoExW(NULL, GetSuperClassName(), &wc) &&
        !::GetClassInfoExW(CPaintManagerUI::GetInstance(), GetSuperClassName(), &wc)) {
        return false;
    }
    m_OldWndProc = wc.lpfnWndProc;
    wc.lpfnWndProc = CWindowWnd::__ControlProc;
    wc.hInstance = CPaintManagerUI::GetInstance();
    wc.lpszClassName = GetWindowClassName();
    ATOM atom = ::RegisterClassExW(&wc);
    return atom != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                        HMENU hMenu) {
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                  rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy, HMENU hMenu) {
    if (GetSuperClassName() != NULL ? !RegisterSuperclass() : !RegisterWindowClass()) return NULL;
    // A popup asked to be owned by a window that a modal window covers is owned by the window the
    // person works in instead; a window of its own (none given) stays so.
    if (hwndParent && !(dwStyle & WS_CHILD)) hwndParent = nqx::win::ModalOwner(hwndParent, NULL);
    m_hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent,
                               hMenu, CPaintManagerUI::GetInstance(), this);
    return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
    return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, NULL);
}

HWND CWindowWnd::Subclass(HWND hWnd) {
    if (!::IsWindow(hWnd) || m_hWnd != NULL) return NULL;
    if (!::SetPropW(hWnd, kObjectProperty, this)) return NULL;
    m_OldWndProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CWindowWnd::__ControlProc)));
    if (m_OldWndProc == NULL) {
        ::RemovePropW(hWnd, kObjectProperty);
        m_OldWndProc = ::DefWindowProcW;
        return NULL;
    }
    m_bSubclassed = true;
    m_hWnd = hWnd;
    return m_hWnd;
}

void CWindowWnd::Unsubclass() {
    if (!m_bSubclassed || !::IsWindow(m_hWnd)) return;
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_OldWndProc));
    ::RemovePropW(m_hWnd, kObjectProperty);
    m_OldWndProc = ::DefWindowProcW;
    m_bSubclassed = false;
    m_hWnd = NULL;
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!::IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
    if (!::IsWindow(m_hWnd)) return 0;
    // The owner is the window the person works in now: the one created with, when it still takes
    // input, else that one's last active popup; without one, the window active now.
    const HWND created = ::GetWindow(m_hWnd, GW_OWNER);
    const HWND active = ::GetActiveWindow();
    const HWND owner = nqx::win::ModalOwner(created, active != m_hWnd ? active : NULL);
    if (owner != created) ::SetWindowLongPtrW(m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    // Drawn now: a posted message (a job's reply, a step that blocks on the token) comes before
    // WM_PAINT, so a popup that waits or closes at once was never drawn.
    ::RedrawWindow(m_hWnd, NULL, NULL, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Only an owner this window disabled is enabled again: one that another modal window holds
    // stays disabled until that one ends.
    const bool ownerDisabled = owner && ::IsWindowEnabled(owner);
    if (ownerDisabled) ::EnableWindow(owner, FALSE);
    UINT result = 0;
    HWND self = m_hWnd;  // the object may be gone once its window is destroyed
    RECT covered = {};
    MSG msg = {};
    while (::IsWindow(self)) {
        ::GetWindowRect(self, &covered);
        BOOL got = ::GetMessageW(&msg, NULL, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT belongs to the outer loop: hand it on.
            if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        const bool closing = msg.message == WM_CLOSE && msg.hwnd == self;
        if (closing) {
            result = static_cast<UINT>(msg.wParam);
            // The owner gets the activation back before this window goes.
            if (ownerDisabled) ::EnableWindow(owner, TRUE);
            nqx::win::GiveBackActivation(owner, self);
        }
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (closing && ::IsWindow(self) && ::IsWindowVisible(self)) {
            // The window declined to close: it is modal still.
            if (ownerDisabled) ::EnableWindow(owner, FALSE);
            if (::GetActiveWindow() == owner) ::SetActiveWindow(self);
        }
    }
    if (ownerDisabled) ::EnableWindow(owner, TRUE);
    nqx::win::GiveBackActivation(owner, self);
    // The owner and its children repaint what the popup covered: Wine's X driver gives the area
    // back from the owner's last picture, children left out (an empty frame where it stood).
    if (owner && ::IsWindow(owner) && !::IsRectEmpty(&covered)) {
        ::MapWindowPoints(NULL, owner, reinterpret_cast<POINT*>(&covered), 2);
        ::RedrawWindow(owner, &covered, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    }
    return result;
}

void CWindowWnd::Close(UINT nRet) {
    if (!::IsWindow(m_hWnd)) return;
    ::PostMessageW(m_hWnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
    if (!::IsWindow(m_hWnd)) return;
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    HWND over = ::GetWindow(m_hWnd, GW_OWNER);
    if ((::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0) over = ::GetParent(m_hWnd);
    RECT area = {};
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    RECT work = mi.rcWork;
    if (over && ::IsWindowVisible(over) && !::IsIconic(over)) {
        ::GetWindowRect(over, &area);
    } else {
        area = work;
    }
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = (area.left + area.right - w) / 2, y = (area.top + area.bottom - h) / 2;
    // Stay on the work area.
    if (x + w > work.right) x = work.right - w;
    if (x < work.left) x = work.left;
    if (y + h > work.bottom) y = work.bottom - h;
    if (y < work.top) y = work.top;
    if ((::GetWindowLongW(m_hWnd, GWL_STYLE) & WS_CHILD) != 0 && over) {
        POINT pt = {x, y};
        ::ScreenToClient(over, &pt);
        x = pt.x;
        y = pt.y;
    }
    ::SetWindowPos(m_hWnd, NULL, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) {
    HICON big = static_cast<HICON>(::LoadImageW(CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes),
                                                IMAGE_ICON, ::GetSystemMetrics(SM_CXICON),
                                                ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
    if (big) ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    HICON smallIcon = static_cast<HICON>(::LoadImageW(
        CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(nRes), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
        ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
    if (smallIcon) ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}
LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    RECT rc = {};
    if (!::GetClientRect(m_hWnd, &rc)) return;
    if (cx != -1) rc.right = cx;
    if (cy != -1) rc.bottom = cy;
    DWORD style = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE));
    if (!::AdjustWindowRectEx(&rc, style, !(style & WS_CHILD) && ::GetMenu(m_hWnd) != NULL, exStyle)) return;
    ::SetWindowPos(m_hWnd, NULL, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProcW(m_OldWndProc, m_hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return __ControlProc(hWnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK CWindowWnd::__ControlProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CWindowWnd* self = nullptr;
    if (uMsg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<LPCREATESTRUCTW>(lParam);
        self = static_cast<CWindowWnd*>(cs->lpCreateParams);
        if (self) {
            self->m_hWnd = hWnd;
            ::SetPropW(hWnd, kObjectProperty, self);
        }
    } else {
        self = FromHandle(hWnd);
    }
    if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        WNDPROC old = self->m_OldWndProc;
        LRESULT r = self->HandleMessage(uMsg, wParam, lParam);
        ::RemovePropW(hWnd, kObjectProperty);
        if (self->m_bSubclassed) ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        self->m_bSubclassed = false;
        self->m_hWnd = NULL;
        // The owner may delete the object here: nothing of it is touched afterwards.
        self->OnFinalMessage(hWnd);
        return r;
    }
    return self->HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
