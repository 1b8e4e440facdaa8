/*
 * Binds Win32 windows to CWnd objects per thread. Objects that own their windows go in a permanent
 * map; FromHandle makes temporary wrappers on demand, and DeleteTempMap frees them at idle time
 * and when a thread ends. CreateEx installs a CBT hook through CreationBinding, so the new window
 * is attached and subclassed to StandardWindowProc before its first message. StandardWindowProc
 * records the current message for Default and routes it through WindowProc, which offers child
 * notifications to the sending control first. On WM_NCDESTROY it restores the old procedure,
 * detaches and calls PostNcDestroy. The maps live in fiber-local storage, so a window is found
 * only from the thread that bound it.
 */
#include "mfc/wnd.h"

#include "handle_map.h"
#include "win/window_area.h"

using nqx::mfc::ThisThreadWindows;

namespace nqx::mfc {

namespace {
// Fiber-local storage frees each thread's state when the thread ends. (A thread_local object with a
// destructor is not torn down reliably in threads started by _beginthreadex in this runtime.)
void WINAPI FreeThreadWindows(void* state) {
    delete static_cast<ThreadWindowState*>(state);
}
DWORD WindowStateSlot() {
    static const DWORD slot = ::FlsAlloc(&FreeThreadWindows);
    return slot;
}
}  // namespace

// Creates the state lazily on a thread's first use; later calls on the same thread return the same
// object.
ThreadWindowState& ThisThreadWindows() {
    DWORD slot = WindowStateSlot();
    auto* state = static_cast<ThreadWindowState*>(::FlsGetValue(slot));
    if (!state) {
        state = new ThreadWindowState;
        ::FlsSetValue(slot, state);
    }
    return *state;
}

}  // namespace nqx::mfc

namespace nqx::mfc {

// Saves the thread's previous hook and pending object so that bindings can nest, as when a window
// is created from inside another window's WM_CREATE. If the hook cannot be installed, nothing in
// the state changes and active() is false.
CreationBinding::CreationBinding(CWnd* wnd) {
    auto& state = ThisThreadWindows();
    outerHook_ = state.creationHook;
    outerCreating_ = state.creating;
    hook_ = ::SetWindowsHookExW(WH_CBT, &CreationBinding::Hook, nullptr, ::GetCurrentThreadId());
    if (hook_) {
        state.creationHook = hook_;
        state.creating = wnd;
    }
}

// Restores the outer binding. The pending object here may already be null if the hook consumed it.
CreationBinding::~CreationBinding() {
    if (!hook_) return;
    ::UnhookWindowsHookEx(hook_);
    auto& state = ThisThreadWindows();
    state.creationHook = outerHook_;
    state.creating = outerCreating_;
}

// Only the first HCBT_CREATEWND after a binding takes its object. creating is cleared first, so
// windows made later, such as children created during WM_CREATE, are not bound to it unless their
// own binding sets it again. CallNextHookEx gets the innermost hook recorded in the thread state.
LRESULT CALLBACK CreationBinding::Hook(int code, WPARAM wParam, LPARAM lParam) {
    auto& state = ThisThreadWindows();
    if (code == HCBT_CREATEWND && state.creating) {
        CWnd* wnd = state.creating;
        state.creating = nullptr;
        wnd->HookWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(state.creationHook, code, wParam, lParam);
}

}  // namespace nqx::mfc

// Only the object in the permanent map destroys the window; an object that merely shares the
// handle lets the window live. Detach then clears a handle that destruction left bound.
CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND wnd) {
    auto& map = ThisThreadWindows().permanent;
    auto it = map.find(wnd);
    return it == map.end() ? nullptr : it->second;
}

// Returns the permanent object when there is one, otherwise a temporary wrapper kept in the
// thread's map until the next DeleteTempMap, so the pointer must not be held past that. Until then
// the same handle always gives the same wrapper.
CWnd* CWnd::FromHandle(HWND wnd) {
    if (!wnd) return nullptr;
    if (CWnd* permanent = FromHandlePermanent(wnd)) return permanent;
    auto& temps = ThisThreadWindows().temporary;
    auto& slot = temps[wnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = wnd;
    }
    return slot.get();
}

// Handles are cleared before the wrappers are destroyed, so their destructors neither destroy nor
// detach the windows.
void CWnd::DeleteTempMap() {
    auto& temps = ThisThreadWindows().temporary;
    for (auto& [handle, wnd] : temps) wnd->m_hWnd = nullptr;
    temps.clear();
}

// Refuses a null handle or an object already bound. A handle already in the map is overwritten
// with this object.
BOOL CWnd::Attach(HWND wnd) {
    if (!wnd || m_hWnd) return FALSE;
    m_hWnd = wnd;
    ThisThreadWindows().permanent[wnd] = this;
    return TRUE;
}

// Erases the map entry only if it points to this object, so detaching a second object that shared
// the handle leaves the first one bound.
HWND CWnd::Detach() {
    HWND wnd = m_hWnd;
    if (wnd) {
        auto& map = ThisThreadWindows().permanent;
        auto it = map.find(wnd);
        if (it != map.end() && it->second == this) map.erase(it);
    }
    m_hWnd = nullptr;
    return wnd;
}

// Attaches first, so the new procedure finds the object on the first message it sees; the previous
// procedure is kept for DefWindowProc.
void CWnd::HookWindow(HWND wnd) {
    Attach(wnd);
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc)));
}

BOOL CWnd::SubclassWindow(HWND wnd) {
    // Unlike Attach, refuses a handle already bound to any object.
    if (!wnd || m_hWnd || FromHandlePermanent(wnd)) return FALSE;
    HookWindow(wnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    // Puts back the previous procedure, if one was kept, before unbinding.
    if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// The binding's hook attaches the window while CreateWindowExW runs, so on success m_hWnd already
// holds the new handle. The binding's scope ends before the result is checked, so the hook is gone
// by then. The result is TRUE only if the window the hook bound is the one that was returned.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                    int cy, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    HWND wnd = nullptr;
    {
        nqx::mfc::CreationBinding binding(this);
        if (!binding.active()) return FALSE;
        wnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, cx, cy, parent, idOrMenu,
                                ::GetModuleHandleW(nullptr), param);
    }
    if (!wnd) {
        // A window that failed in WM_CREATE was bound and is gone now.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return m_hWnd == wnd;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
    // Width and height are right minus left and bottom minus top, so (10,20,110,70) gives 100 by
    // 50; the child id travels in the menu parameter.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

// For a window bound and subclassed on this thread, WM_NCDESTROY in StandardWindowProc has already
// detached it by the time ::DestroyWindow returns.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND wnd = m_hWnd;
    BOOL ok = ::DestroyWindow(wnd);
    // A window of another thread, or one that was only attached, stays bound until this point.
    if (m_hWnd == wnd && !::IsWindow(wnd)) Detach();
    return ok;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Walks from the target window up through its parents, offering the message to each bound object.
// It stops after the first window without WS_CHILD, so a message never climbs past its top-level
// window.
BOOL CWnd::WalkPreTranslateTree(MSG* msg) {
    for (HWND wnd = msg->hwnd; wnd; wnd = ::GetParent(wnd)) {
        if (CWnd* bound = FromHandlePermanent(wnd); bound && bound->PreTranslateMessage(msg)) return TRUE;
        if (!(::GetWindowLongPtrW(wnd, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

// Windows with no bound object fall through to DefWindowProcW. The message in progress is saved
// and restored around the call, so Default() sees the right message even when a handler sends
// messages that re-enter this procedure.
LRESULT CALLBACK CWnd::StandardWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& state = ThisThreadWindows();
    CWnd* self = FromHandlePermanent(wnd);
    if (!self) return ::DefWindowProcW(wnd, message, wParam, lParam);
    MSG outer = state.current;
    state.current = MSG{wnd, message, wParam, lParam, 0, {0, 0}};
    LRESULT result;
    // On the last message, the old procedure is read before DefWindowProc runs. It is restored
    // only if this procedure is still installed, so a later subclass is not undone. The object is
    // detached before PostNcDestroy, which may delete it.
    if (message == WM_NCDESTROY) {
        WNDPROC super = self->m_pfnSuper;
        result = self->DefWindowProc(message, wParam, lParam);
        if (::GetWindowLongPtrW(wnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc) &&
            super)
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
        self->m_pfnSuper = nullptr;
        self->Detach();
        self->PostNcDestroy();
    } else {
        result = self->WindowProc(message, wParam, lParam);
    }
    state.current = outer;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Notifications go to the control that sent them first (ON_CONTROL_REFLECT and relatives).
    if (message == WM_COMMAND && lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, &result)) return result;
    } else if (message == WM_NOTIFY && lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<NMHDR*>(lParam)->hwndFrom);
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, &result)) return result;
    }
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Where the client area fills the window there is no frame, caption or scroll bar to draw: the
    // default non-client paint would only take a window DC and give it back, which under Wine is a
    // trip to the server for every child of a window as it first shows.
    if (message == WM_NCPAINT && !nqx::win::HasNonClientArea(m_hWnd)) return 0;
    // A subclassed window passes to the procedure it had before; any other window gets the system
    // default.
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message StandardWindowProc stored, so it means something only while a handler is
// running.
LRESULT CWnd::Default() {
    const MSG& msg = ThisThreadWindows().current;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// A reflected message reaches the control's own map as WM_REFLECT_BASE plus the original code;
// other messages are not reflected.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, pResult);
        default:
            return FALSE;
    }
}

// Reads the message from the thread state because the control's reflection needs the original
// wParam and lParam. With no bound control, or one that declines, the brush comes from Default().
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    const MSG msg = ThisThreadWindows().current;
    CWnd* child = wnd ? FromHandlePermanent(wnd->m_hWnd) : nullptr;
    LRESULT result = 0;
    if (child && child != this && child->OnChildNotify(msg.message, msg.wParam, msg.lParam, &result))
        return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Colour messages always count as handled, with the brush as the result. The qualified call
    // runs CWnd::OnCtlColor rather than an override. The last argument is the offset from
    // WM_CTLCOLORMSGBOX, so WM_CTLCOLOREDIT gives 1.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        CDC dc(reinterpret_cast<HDC>(wParam));
        *pResult = reinterpret_cast<LRESULT>(
            CWnd::OnCtlColor(&dc, FromHandle(reinterpret_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX));
        return TRUE;
    }
    // WM_DRAWITEM names its control in DRAWITEMSTRUCT. Scroll messages carry the bar's handle in
    // lParam, which is 0 for a window's own scroll bars, so those skip the child.
    if (message == WM_DRAWITEM && lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem);
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, pResult)) return TRUE;
    }
    if ((message == WM_HSCROLL || message == WM_VSCROLL) && lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child && child != this && child->OnChildNotify(message, wParam, lParam, pResult)) return TRUE;
    }
    return CCmdTarget::OnWndMsg(message, wParam, lParam, pResult);
}
