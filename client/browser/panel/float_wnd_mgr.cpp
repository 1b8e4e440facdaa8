#include "float_wnd_mgr.h"

#include <windowsx.h>

#include "float_views.h"
#include "menu/context_menu.h"
#include "notify/dispatcher.h"
#include "notify/subject.h"
#include "panel_controls.h"
#include "panel_link.h"
#include "site_text.h"
#include "threading/window_tasks.h"
#include "win/handles.h"

using namespace DuiLib;

std::atomic<FloatWndMgr*>* g_pFloatWndMgrSlot = nullptr;

namespace {

std::atomic<PanelLinkProvider> g_linkProvider{nullptr};

constexpr DWORD kReadyPollMs = 500;

void RunPosted(void* argument) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(argument));
    (*fn)();
}

// The panel's message loop, which runs until its window is gone. Unlike a modal loop it does not
// show the window: the panel stays hidden until a page asks for it.
void RunPanelLoop(HWND window) {
    MSG msg{};
    while (::IsWindow(window) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!CPaintManagerUI::TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

}  // namespace

FloatWndMgr::FloatWndMgr(PanelLink& link) : m_link(link) {
    CDispatcher::RegisterWndClass(kDispatcherWindowClass, &CDispatcher::s_WndProc);
    m_dispatcher = std::make_unique<CDispatcher>();
    s_context_menu_observer.AddReceiver(this);

    m_support = std::make_unique<FloatSupportWnd>(link);
    m_support->CreateWnd(NULL, WND_POS_CENTER, APP_MODULE_FLOAT_PANEL);
    m_support->SetManager(this);
    m_support->ShowWindow(false, false);

    m_noAccount = std::make_unique<FloatNOAccountWnd>();
    m_noAccount->CreateWnd(NULL, WND_POS_CENTER, APP_MODULE_FLOAT_PANEL);
    m_noAccount->ShowWindow(false, false);

    m_link.OpenSharedObjects();
}

// The views' control trees live in this window's containers by now; their own windows go first,
// then this window (when it still exists), then the trees with this paint manager.
FloatWndMgr::~FloatWndMgr() {
    // A panel that goes leaves no credentials behind in the browser channel.
    m_link.WithdrawFill();
    s_context_menu_observer.RemoveReceiver(this);
    // No announcement reaches the account view (and through it this dispatcher) from here on;
    // Detach waits for one still running on another thread.
    if (m_support) {
        BLSubject::Instance()->Detach(m_support.get());
        m_support->SetManager(nullptr);
    }
    for (BasicWindow* view :
         {static_cast<BasicWindow*>(m_support.get()), static_cast<BasicWindow*>(m_noAccount.get())}) {
        if (view && ::IsWindow(view->GetHWND())) ::DestroyWindow(view->GetHWND());
    }
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    m_dispatcher.reset();
}

LPCTSTR FloatWndMgr::GetWindowClassName() const {
    return L"FloatWndMgr";
}
CDuiString FloatWndMgr::GetSkinFolder() {
    return panel::kSkinFolder;
}
CDuiString FloatWndMgr::GetSkinFile() {
    return L"AppSkin_FloatWndMgr.xml";
}

void FloatWndMgr::InitWindow() {
    CControlUI* tab = panel::Find(m_PaintManager, L"tab_layout", true);
    m_pTab = tab ? static_cast<CTabLayoutUI*>(tab->GetInterface(L"TabLayout")) : nullptr;
    CControlUI* support = panel::Find(m_PaintManager, L"Container_Support", true);
    m_pSupport = support ? static_cast<CContainerUI*>(support->GetInterface(L"IContainer")) : nullptr;
    CControlUI* none = panel::Find(m_PaintManager, L"Container_NOAccount", true);
    m_pNoAccount = none ? static_cast<CContainerUI*>(none->GetInterface(L"IContainer")) : nullptr;
    panel::AddToolWindowStyle(m_hWnd);
}

void FloatWndMgr::Init() {
    panel::AddToolWindowStyle(m_hWnd);
    ::SetWindowTextW(m_hWnd, L"AppSkin_FloatWndMgr");
    PlaceAtScreenEdge();
    ::SetTimer(m_hWnd, kFloatTimerId, kFloatTimerPeriodMs, nullptr);
}

// Right edge of the work area, top at half its height, topmost.
void FloatWndMgr::PlaceAtScreenEdge() {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, w, h, SWP_NOREDRAW | SWP_NOACTIVATE);
    ::MoveWindow(m_hWnd, ::GetSystemMetrics(SM_CXFULLSCREEN) - w, ::GetSystemMetrics(SM_CYFULLSCREEN) / 2, w,
                 h, TRUE);
}

LRESULT FloatWndMgr::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_TIMER && wParam == kFloatTimerId) {
        OnTick();
    } else if (uMsg == WM_FLOAT_SHOW_NOACCOUNT) {
        if (!IsShowWnd()) ShowPanel(true);
        SelectPanel(kPageNoAccount, m_noAccount.get(), m_pNoAccount);
    } else if (uMsg == WM_RBUTTONUP) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        OpenMenu(at);
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT FloatWndMgr::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
        bHandled = true;
        return 0;
    }
    return BasicWindow::MessageHandler(uMsg, wParam, lParam, bHandled);
}

void FloatWndMgr::OnTick() {
    if (m_link.FindIETab()) {
        const std::wstring url = m_link.GetIEUrl();
        if (url == m_lastUrl) return;
        m_lastUrl = url;
        if (!url.empty()) {
            int32_t state = 0;
            m_link.GetPageState(state, WStringToString(url));
            ShowByPageState(state);
        } else if (IsShowWnd()) {
            Hide();
        }
        return;
    }
    m_lastUrl.clear();
    if (!m_link.IsOwnWindowForeground() && IsShowWnd()) Hide();
}

void FloatWndMgr::ShowByPageState(int32_t state) {
    switch (state) {
        case PAGE_NO_ACCOUNT:
            if (!IsShowWnd()) ShowPanel(true);
            SelectPanel(kPageNoAccount, m_noAccount.get(), m_pNoAccount);
            break;
        case PAGE_HAS_ACCOUNT:
            if (!IsShowWnd()) ShowPanel(true);
            SelectPanel(kPageSupport, m_support.get(), m_pSupport);
            m_support->RefreshAccounts();
            break;
        case PAGE_NOT_SUPPORTED:
            Hide();
            break;
        default:
            break;
    }
}

// The view's tree moves out of its hidden window into this one's container, once.
void FloatWndMgr::SelectPanel(int page, UIBaseWnd* view, CContainerUI* container) {
    CControlUI* root = view ? view->Root() : nullptr;
    if (root && container && container->GetCount() == 0) {
        auto* parent = root->GetParent()
                           ? static_cast<CContainerUI*>(root->GetParent()->GetInterface(L"IContainer"))
                           : nullptr;
        if (parent && parent->Remove(root, true)) container->Add(root);
    }
    if (m_pTab) m_pTab->SelectItem(page);
}

// The panel shows beside the browser without taking the activation from it: a person may be typing
// the address, and the panel follows the browser only while the browser is the window in front.
// (Windows keeps a program in the background from taking the foreground anyway; Wine does not.)
void FloatWndMgr::ShowPanel(bool show) {
    panel::AddToolWindowStyle(m_hWnd);
    m_bShow = show;  // what ShowWnd keeps, without the activation it would take
    ShowWindow(show, false);
    if (show) PlaceAtScreenEdge();
}

// Whatever request the panel published and no tab has taken goes with it.
void FloatWndMgr::Hide() {
    panel::AddToolWindowStyle(m_hWnd);
    ShowWnd(false);
    ShowWindow(false, true);
    m_link.WithdrawFill();
}

int FloatWndMgr::CurrentPage() const {
    return m_pTab ? m_pTab->GetCurSel() : -1;
}

void FloatWndMgr::Post(std::function<void()> fn) {
    if (!m_dispatcher || !fn) return;
    m_dispatcher->BeginInvoke(&RunPosted, new std::function<void()>(std::move(fn)));
}

// The menu deletes itself when it closes.
void FloatWndMgr::OpenMenu(POINT screen) {
    auto* menu = new CMenuWnd(m_hWnd);
    menu->Init(nullptr, nullptr, L"", kFloatMenuSkin, nullptr, screen);
}

// Menu clicks arrive on the menu's thread; the actions run on the panel's after the menu closed.
// Only the panel's own menu counts: the client's other menus broadcast their items here too, and
// open on other threads.
int FloatWndMgr::Receive(ContextMenuParam param) {
    if (param.wParam != kContextMenuItemChosen || !m_support) return 1;
    if (!param.hWnd ||
        ::GetWindowThreadProcessId(param.hWnd, nullptr) != ::GetWindowThreadProcessId(m_hWnd, nullptr))
        return 1;
    const std::wstring item = param.name.GetData();
    if (item == L"menu_add") {
        Post([this] { m_support->AddAccount(); });
    } else if (item == L"menu_submit") {
        Post([this] { m_support->SelectAccount(); });
    } else if (item == L"menu_hide") {
        Post([this] {
            Hide();
            BLSubject::Instance()->Notify(BL_NOTIFY_FLOAT_HIDDEN, 0, 0, -1);
        });
    }
    return 1;
}

// ---- Start ------------------------------------------------------------------------------------

void SetPanelLinkProvider(PanelLinkProvider provider) {
    g_linkProvider = provider;
}

DWORD WINAPI FloatWndMgrThreadProc(LPVOID argument) {
    auto* slot = static_cast<std::atomic<FloatWndMgr*>*>(argument);
    if (!slot) return 0;
    while (!g_bClientReady) ::Sleep(kReadyPollMs);
    const PanelLinkProvider provider = g_linkProvider;
    PanelLink* link = provider ? provider() : nullptr;
    if (!link) {
        ::OutputDebugStringW(L"side panel: no browser link");
        return 0;
    }
    if (slot->load()) return 0;
    auto manager = std::make_unique<FloatWndMgr>(*link);
    slot->store(manager.get());
    manager->CreateWnd(NULL, WND_POS_NONE, APP_MODULE_POPUP);
    manager->Hide();
    RunPanelLoop(manager->GetHWND());
    slot->store(nullptr);
    manager.reset();
    return 0;
}

bool StartSidePanel() {
    if (!g_pFloatWndMgrSlot) g_pFloatWndMgrSlot = new std::atomic<FloatWndMgr*>(nullptr);
    nqx::win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, SIDE_PANEL_MUTEX));
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
    // Kept open, unowned, for the life of the process: its existence is what tells a second start
    // that a panel runs.
    mutex.release();
    // The panel's window and message loop are the thread's whole life: nobody waits for it.
    return RunOnOwnThread([slot = g_pFloatWndMgrSlot] { FloatWndMgrThreadProc(slot); });
}

void HideSidePanel() {
    FloatWndMgr* manager = g_pFloatWndMgrSlot ? g_pFloatWndMgrSlot->load() : nullptr;
    if (manager) manager->Post([manager] { manager->Hide(); });
}
