/*
 * Builds skinned windows: on WM_CREATE, WindowImplBase binds a paint manager to the window, builds
 * a control tree from an XML skin file, calls InitWindow and sends a "windowinit" notification.
 * Each window message first goes to a virtual On* handler. A handler that clears bHandled passes
 * the message on to HandleCustomMessage, then to the paint manager, then to CWindowWnd's default
 * handling. Control notifications reach Notify, which walks the class's message map and then its
 * bases' maps through CNotifyPump. The window registers itself with the paint manager as
 * pre-message filter and notifier at create time, and removes both at its final message.
 */
#include "duilib/ui_window_impl.h"

#include <windowsx.h>

#include <atomic>
#include <cwchar>

#include "duilib/ui_builder.h"

namespace DuiLib {

// ---- CNotifyPump -----------------------------------------------------------------------------

const DUI_MSGMAP_ENTRY CNotifyPump::_messageEntries[] = {{NULL, NULL, DuiSig_end, NULL}};
// The root of every map chain: its base getter returns NULL, so the walk in NotifyPump stops here,
// and its entry table holds only the end marker.
const DUI_MSGMAP CNotifyPump::messageMap = {&CNotifyPump::_GetBaseMessageMap,
                                            &CNotifyPump::_messageEntries[0]};

CNotifyPump::CNotifyPump() = default;
CNotifyPump::~CNotifyPump() = default;

const DUI_MSGMAP* CNotifyPump::_GetBaseMessageMap() {
    return NULL;
}
const DUI_MSGMAP* CNotifyPump::GetMessageMap() const {
    return &CNotifyPump::messageMap;
}

// Runs at most one handler: the first entry, searching the derived class first, whose type equals
// msg.sType and whose control name is empty or equals the sender's name. Returns true when a
// handler ran. Example: a click from "okbtn", with a derived entry (click, "okbtn") and
// WindowImplBase's entry (click, ""), runs only the derived handler, because the derived map is
// searched first.
bool CNotifyPump::NotifyPump(TNotifyUI& msg) {
    // A notification without a sender gets an empty name, so it matches only entries whose control
    // name is empty.
    CDuiString sender = msg.pSender ? msg.pSender->GetName() : CDuiString();
    for (const DUI_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : NULL) {
        for (const DUI_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != DuiSig_end; ++e) {
            if (msg.sType != e->sMsgType) continue;
            // A null or empty control name matches any sender; DUI_ON_MSGTYPE writes the empty
            // one.
            if (e->sCtrlName && *e->sCtrlName && sender != e->sCtrlName) continue;
            (this->*(e->pfn))(msg);
            return true;
        }
    }
    return false;
}

// ---- WindowImplBase --------------------------------------------------------------------------

DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, WindowImplBase::OnClick)
DUI_END_MESSAGE_MAP()

WindowImplBase::WindowImplBase() = default;
WindowImplBase::WindowImplBase(const WindowImplBase&)
    : CWindowWnd(), CNotifyPump(), INotifyUI(), IMessageFilterUI(), IDialogBuilderCallback() {}
// Assignment takes nothing from other: this object keeps its own window, paint manager and shadow.
WindowImplBase& WindowImplBase::operator=(const WindowImplBase&) {
    return *this;
}
WindowImplBase::~WindowImplBase() {
    // Before the paint manager and its controls go, so none of their clean-up reaches this
    // half-destroyed object through the window.
    DetachWindow();
    m_pShadow.reset();
}

// CS_DBLCLKS makes Windows send double-click messages; without it a double click arrives as two
// single clicks.
UINT WindowImplBase::GetClassStyle() const {
    return CS_DBLCLKS;
}

// Undoes the two registrations made in OnCreate, so the paint manager keeps no pointer to this
// object once the window is gone; the object itself is not deleted here.
void WindowImplBase::OnFinalMessage(HWND) {
    m_PaintManager.RemovePreMessageFilter(this);
    m_PaintManager.RemoveNotifier(this);
}

void WindowImplBase::InitWindow() {}

// Disabling drops the shadow object. Enabling makes one on first use, then sets its size and calls
// Create on m_hWnd, so the window must already exist, and every enabling call runs Create again.
void WindowImplBase::EnableShadowWin(int size, bool enable) {
    if (!enable) {
        m_pShadow.reset();
        return;
    }
    if (!m_pShadow) m_pShadow = std::make_unique<CWndShadow>();
    m_pShadow->SetSize(size);
    m_pShadow->Create(m_hWnd);
}

// The default click handler, reached through the map entry above for any sender. Only four names
// act: closebtn closes with IDCANCEL, and the other three send the matching system command so
// Windows minimises, maximises or restores the window. Any other name does nothing.
void WindowImplBase::OnClick(TNotifyUI& msg) {
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"closebtn")
        Close(IDCANCEL);
    else if (name == L"minbtn")
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == L"maxbtn")
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == L"restorebtn")
        ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

CDuiString WindowImplBase::GetRootFolder() {
    return CDuiString();
}
// UILIB_FILE is the only resource type that OnCreate builds a skin from.
UILIB_RESOURCETYPE WindowImplBase::GetResourceType() const {
    return UILIB_FILE;
}
CDuiString WindowImplBase::GetZIPFileName() const {
    return CDuiString();
}
LPCTSTR WindowImplBase::GetResourceID() const {
    return L"";
}

// These handlers only clear bHandled, which passes the message further down the chain in
// HandleMessage. An override that acts and leaves bHandled TRUE stops the message at that handler.
LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
// While the window is not minimised, the message stops here, so Windows does not paint its own
// active or inactive frame. The result lets a deactivation go through (TRUE when wParam is 0).
// When the window is minimised, bHandled is cleared and the default handling runs.
LRESULT WindowImplBase::OnNcActivate(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    if (::IsIconic(m_hWnd)) bHandled = FALSE;
    return wParam == 0 ? TRUE : FALSE;
}
LRESULT WindowImplBase::OnNcCalcSize(UINT, WPARAM, LPARAM, BOOL&) {
    return 0;  // the whole window is client area: the skin draws its own frame
}
// Nothing is painted outside the client area, which OnNcCalcSize makes cover the whole window.
LRESULT WindowImplBase::OnNcPaint(UINT, WPARAM, LPARAM, BOOL&) {
    return 0;
}

// Tells Windows what lies under the mouse: a border part for resizing, the caption for dragging,
// or client. Example: with a size box of 4 on each side and a client 800 wide, the point x=798,
// y=2 is both top (2<4) and right (798>=796), so the result is HTTOPRIGHT.
LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // lParam holds signed screen coordinates, which are negative on monitors left of or above the
    // primary one.
    POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    // A maximised window is not resized by its borders, so the size box is not tested.
    if (!::IsZoomed(m_hWnd)) {
        RECT box = m_PaintManager.GetSizeBox();
        bool top = pt.y < client.top + box.top, bottom = pt.y >= client.bottom - box.bottom;
        bool left = pt.x < client.left + box.left, right = pt.x >= client.right - box.right;
        // Corners are tested before edges, so a point inside both strips resizes diagonally.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
    }
    RECT caption = m_PaintManager.GetCaptionRect();
    // The caption rect's left and right are insets from the client's edges, while its top and
    // bottom are client coordinates. Example: caption {0,0,0,30} on an 800x600 client covers x
    // 0..799 and y 0..29.
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right && pt.y >= caption.top &&
        pt.y < caption.bottom) {
        // The caption drags the window, except where a control takes the mouse.
        CControlUI* control = m_PaintManager.FindControl(pt);
        // A control that is a tab stop, or a button, edit or list item, keeps the mouse so it can
        // be used; any other control, or empty caption space, drags the window.
        if (!control ||
            (!(control->GetControlFlags() & UIFLAG_TABSTOP) && !control->GetInterface(L"Button") &&
             !control->GetInterface(L"Edit") && !control->GetInterface(L"ListItem"))) {
            return HTCAPTION;
        }
    }
    return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL& bHandled) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    MONITORINFO mi = {};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    // Maximised, the window covers the work area, not the task bar.
    info->ptMaxPosition = {mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top};
    info->ptMaxSize = {mi.rcWork.right - mi.rcWork.left, mi.rcWork.bottom - mi.rcWork.top};
    SIZE minSize = m_PaintManager.GetMinInfo(), maxSize = m_PaintManager.GetMaxInfo();
    // A skin limit applies only when its width is positive; a zero width keeps the system's values
    // for both width and height.
    if (minSize.cx > 0) info->ptMinTrackSize = {minSize.cx, minSize.cy};
    if (maxSize.cx > 0) info->ptMaxTrackSize = {maxSize.cx, maxSize.cy};
    // The filled structure still goes on down the chain, so later handlers see these values.
    bHandled = FALSE;
    return 0;
}

LRESULT WindowImplBase::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnMouseHover(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnDeviceChange(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnChar(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Returns the current style without WS_CAPTION (border and dialog frame bits together) and with
// sibling and child clipping. OnCreate applies it so the skin draws its own caption.
LONG WindowImplBase::GetStyle() {
    LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    style &= ~WS_CAPTION;
    style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return style;
}

namespace {
// One handler per process, read and written atomically; null means none is set.
std::atomic<void (*)()> g_beforeSkinFailureExit{nullptr};
}  // namespace

void WindowImplBase::SetBeforeSkinFailureExit(void (*handler)()) {
    g_beforeSkinFailureExit.store(handler);
}

// Order: the builder's error goes to the debug output, the handler runs, the user sees an error
// box, and ExitProcess(1) ends the process without returning to the caller.
void WindowImplBase::ExitForMissingSkin(const CDialogBuilder& builder) {
    ::OutputDebugStringW(builder.GetLastErrorMessage());
    // Taken back before the box: the process may be ended while the box waits.
    if (void (*handler)() = g_beforeSkinFailureExit.load()) handler();
    ::MessageBoxW(NULL, L"加载资源文件失败", L"Duilib", MB_OK | MB_ICONERROR);
    ::ExitProcess(1);
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    ::SetWindowLongW(m_hWnd, GWL_STYLE, GetStyle());
    // A new style reaches the frame only after SetWindowPos with SWP_FRAMECHANGED, which
    // recomputes the frame at the same position and size.
    RECT rc = {};
    ::GetWindowRect(m_hWnd, &rc);
    ::SetWindowPos(m_hWnd, NULL, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOACTIVATE);

    // Init binds the paint manager to m_hWnd before the builder attaches controls to it.
    m_PaintManager.Init(m_hWnd);
    m_PaintManager.AddPreMessageFilter(this);

    // The resource path is set through a static setter, so it is shared by all windows: the
    // instance folder followed by GetSkinFolder, as last set by a window being created.
    CDuiString resourcePath = CPaintManagerUI::GetInstancePath();
    resourcePath += GetSkinFolder();
    CPaintManagerUI::SetResourcePath(resourcePath);

    if (GetResourceType() != UILIB_FILE) {
        // Packed skins are not read by this library; the window stays without a skin, as it does
        // when the packed resource is missing.
        if (::FindResourceW(CPaintManagerUI::GetResourceDll(), GetResourceID(), L"ZIPRES")) {
            ::OutputDebugStringW(L"DuiLib: packed skins are not supported");
        }
        return 0;
    }

    CDialogBuilder builder;
    // The builder takes this object as its IDialogBuilderCallback, whose CreateControl here
    // returns NULL for every class.
    CControlUI* root = builder.Create(GetSkinFile().GetData(), NULL, this, &m_PaintManager);
    // A null root never continues past this line: ExitForMissingSkin ends the process.
    if (!root) ExitForMissingSkin(builder);
    m_PaintManager.AttachDialog(root);
    // Notify is registered after the tree is attached and before InitWindow, so the windowinit
    // notification below reaches the message map.
    m_PaintManager.AddNotifier(this);
    InitWindow();
    m_PaintManager.SendNotify(root, DUI_MSGTYPE_WINDOWINIT);
    return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}
LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// Dispatch order: the On* handler for the message; if it cleared bHandled, HandleCustomMessage;
// then the paint manager, which returns true when it consumed the message; and last
// CWindowWnd::HandleMessage. Messages not listed in the switch start at HandleCustomMessage.
LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    // bHandled starts TRUE, so an override that never touches it ends the message at its handler.
    BOOL bHandled = TRUE;
    switch (uMsg) {
        case WM_CREATE:
            lRes = OnCreate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CLOSE:
            lRes = OnClose(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DESTROY:
            lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCACTIVATE:
            lRes = OnNcActivate(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCCALCSIZE:
            lRes = OnNcCalcSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCPAINT:
            lRes = OnNcPaint(uMsg, wParam, lParam, bHandled);
            break;
        case WM_NCHITTEST:
            lRes = OnNcHitTest(uMsg, wParam, lParam, bHandled);
            break;
        case WM_GETMINMAXINFO:
            lRes = OnGetMinMaxInfo(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEWHEEL:
            lRes = OnMouseWheel(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEHOVER:
            lRes = OnMouseHover(uMsg, wParam, lParam, bHandled);
            break;
        case WM_DEVICECHANGE:
            lRes = OnDeviceChange(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SIZE:
            lRes = OnSize(uMsg, wParam, lParam, bHandled);
            break;
        case WM_CHAR:
            lRes = OnChar(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SYSCOMMAND:
            lRes = OnSysCommand(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KEYDOWN:
            lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_KILLFOCUS:
            lRes = OnKillFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_SETFOCUS:
            lRes = OnSetFocus(uMsg, wParam, lParam, bHandled);
            break;
        case WM_LBUTTONUP:
            lRes = OnLButtonUp(uMsg, wParam, lParam, bHandled);
            break;
        case WM_LBUTTONDOWN:
            lRes = OnLButtonDown(uMsg, wParam, lParam, bHandled);
            break;
        case WM_MOUSEMOVE:
            lRes = OnMouseMove(uMsg, wParam, lParam, bHandled);
            break;
        default:
            bHandled = FALSE;
            break;
    }
    if (bHandled) return lRes;
    lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    if (bHandled) return lRes;
    if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    NotifyPump(msg);
}

// Only Escape key-down acts: it closes with IDCANCEL and sets bHandled. Every other message leaves
// bHandled as it was given.
LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        Close(IDCANCEL);
        bHandled = true;
    }
    return 0;
}

CControlUI* WindowImplBase::CreateControl(LPCTSTR) {
    return NULL;
}

}  // namespace DuiLib
