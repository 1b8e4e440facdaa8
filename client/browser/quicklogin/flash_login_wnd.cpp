/*
 * Runs the quick-login page: it finds its controls in the skin and starts three tasks, which are a
 * refresh of the recommended list, a wait box and the registration check. It also hooks this
 * thread's mouse messages so they can hide the site hint. BLSubject notifications may arrive on
 * any thread, so OnBLNotify hands loading and scrolling to the window's thread through the
 * dispatcher, then closes the wait box through state it shares with the wait thread. Hovering a
 * saved site shows the hint, whose edit and delete rebuild the saved-site list, and a timer
 * rebuilds that list when the account file changes. The destructor sets m_closing first so that
 * waits still pending stop.
 */
#include "flash_login_wnd.h"

#include <windowsx.h>

#include <atomic>
#include <chrono>

#include "flash_login_dialogs.h"
#include "host_dialogs.h"
#include "my_flash_login_wnd.h"
#include "popups/popup_controls.h"
#include "popups/ui_auto_hovering_msg.h"
#include "popups/ui_msgbox.h"
#include "PrefstoreAPI.h"
#include "quick_login_context.h"
#include "quick_login_globals.h"
#include "product_popups.h"
#include "recommend_refresh.h"
#include "reg_call_back.h"
#include "repair_button_host.h"
#include "site_browser.h"
#include "site_store.h"
#include "site_title.h"
#include "text/code_page.h"
#include "win/handles.h"

using namespace DuiLib;

// Read by the static MouseHookProc to call the next hook. The destructor clears it only while it
// still holds this page's hook.
HHOOK g_hFlashLoginHook = nullptr;
// The hint the mouse hook hides. ShowSiteHint sets it, and the destructor clears it only if it
// still points at this page's hint.
HintWnd* g_pFlashLoginHint = nullptr;

namespace {

constexpr wchar_t kMySitesText[] = L"我的快登";
constexpr wchar_t kRecommendText[] = L"系统推荐";
// How often the page looks at the account file for a change.
constexpr UINT kAccountWatchTimer = 1;
constexpr wchar_t kWaitText[] = L"正在更新配置文件，请稍等... ...";
// How often the wait thread looks whether the page has been shown.
constexpr DWORD kPageShownPollMs = 100;
// Work handed to the window's thread is waited for at most this long; a window that is going
// away ends the wait at once.
constexpr DWORD kWindowThreadWaitMs = 30000;

// MouseHookProc is static, so it reaches the page through this global. The cast yields null when
// the global holds no FlashLoginWnd, and then mouse moves are ignored.
FlashLoginWnd* HookedWindow() {
    return dynamic_cast<FlashLoginWnd*>(g_pFlashLoginWnd);
}

}  // namespace

// Shared with the wait thread, which may outlive the window.
struct FlashLoginWnd::WaitState {
    // Guards every field below. LoadLists, OnBLNotify and the wait thread all take it.
    std::mutex lock;
    // Once true, the wait thread stops polling, or destroys its box without showing it.
    bool ready = false;
    // Set in Init. While it is null the wait thread returns at once.
    HWND owner = nullptr;
    // Non-null only while the box's modal loop runs, so OnBLNotify knows whether a WM_CLOSE is
    // due.
    HWND box = nullptr;
    std::wstring text;
};

// The work a notification hands to the window's thread, and its completion.
namespace {
// Held by shared_ptr both in RunOnWindowThread and in the dispatched callback, so it outlives
// whichever side finishes first.
struct PendingWork {
    void(__cdecl* work)(void*) = nullptr;
    void* window = nullptr;
    // A manual-reset event that RunPending sets after the work returns. The caller polls it.
    nqx::win::UniqueHandle done;
};
}  // namespace

FlashLoginWnd::FlashLoginWnd(DeviceContext& device)
    : Observer(-1), m_device(device), m_wait(std::make_shared<WaitState>()) {
    // Lets RunOnWindowThread tell whether its caller is already on the window's thread.
    m_threadId = ::GetCurrentThreadId();
    CDispatcher::RegisterWndClass(kDispatcherWindowClass, &CDispatcher::s_WndProc);
    m_pDispatcher = std::make_unique<CDispatcher>();
    m_repairHost = std::make_shared<nqx::quicklogin::RepairButtonHost>(this);
    // Attached last, so notifications reach UpdateMessage only after the dispatcher and the repair
    // host exist.
    BLSubject::Instance()->Attach(this);
}

FlashLoginWnd::~FlashLoginWnd() {
    // Set first, so a RunOnWindowThread wait on another thread stops within 50 ms. OnBLNotify also
    // returns before it touches the wait box or posts more work.
    m_closing = true;
    // A check or repair still running reports to nobody from now on.
    m_repairHost->Detach();
    BLSubject::Instance()->Detach(this);
    // Ends the modal loop of the popup, whose object lives on OnMoreClick's stack.
    if (m_pPopup) m_pPopup->Close(1);
    if (m_pHint) {
        // The global may point at another page's hint, so only this page's is cleared. That keeps
        // the mouse hook away from a destroyed window.
        if (g_pFlashLoginHint == m_pHint.get()) g_pFlashLoginHint = nullptr;
        // Drops the hint's pointer to a saved-site button before the layouts holding those buttons
        // are emptied below.
        m_pHint->SetHoverLabel(nullptr);
        if (::IsWindow(m_pHint->GetHWND())) ::DestroyWindow(m_pHint->GetHWND());
        m_pHint.reset();
    }
    if (m_pLeftLayout) m_pLeftLayout->RemoveAll();
    if (m_pSysLayout) m_pSysLayout->RemoveAll();
    if (m_pFlashLayout) m_pFlashLayout->RemoveAll();
    if (m_hook) {
        ::UnhookWindowsHookEx(m_hook);
        if (g_hFlashLoginHook == m_hook) g_hFlashLoginHook = nullptr;
    }
    m_pDispatcher.reset();
}

LPCTSTR FlashLoginWnd::GetWindowClassName() const {
    return L"FlashLoginWnd";
}
CDuiString FlashLoginWnd::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString FlashLoginWnd::GetSkinFile() {
    return L"AppSkin_FastLogin.xml";
}

CControlUI* FlashLoginWnd::Find(const wchar_t* name) {
    return m_PaintManager.FindControl(name);
}

// Any control may be missing from the skin, so each pointer is checked before it is used, here and
// later.
void FlashLoginWnd::InitWindow() {
    EnableShadowWin(10, true);
    m_pLeftLayout = static_cast<CContainerUI*>(Find(L"LeftLayout"));
    m_pScroll = static_cast<CContainerUI*>(Find(L"V_ScrollBar"));
    // OnScroll keeps the index selection in step with the pane's position.
    if (m_pScroll) m_pScroll->OnNotify += MakeDelegate(this, &FlashLoginWnd::OnScroll);
    m_pMyLogin = static_cast<CContainerUI*>(Find(L"vLayout_myLogin"));
    m_pFlashLayout = static_cast<CContainerUI*>(Find(L"H_FlashLayout"));
    m_pFlashLabel = Find(L"l_flashLogin");
    m_pRefresh = popups::WireButton(m_PaintManager, L"btn_Refresh",
                                    MakeDelegate(this, &FlashLoginWnd::OnRefreshClick));
    // Hidden until the registration check at start finds the browser helper missing.
    m_pRepair =
        popups::WireButton(m_PaintManager, L"btn_repair", MakeDelegate(this, &FlashLoginWnd::OnRepairClick));
    if (m_pRepair) m_pRepair->SetVisible(false);
    m_pSysLayout = static_cast<CContainerUI*>(Find(L"H_SysLayout"));
    // The account-watch timer that LoadLists starts arrives as an event on this layout, so its
    // handler is attached to OnEvent.
    if (m_pFlashLayout) m_pFlashLayout->OnEvent += MakeDelegate(this, &FlashLoginWnd::OnAccountWatch);
}

void FlashLoginWnd::Init() {
    // Set before the wait task is posted below, so the wait thread finds the owner already there.
    m_wait->owner = m_hWnd;
    m_waitText = kWaitText;
    m_wait->text = m_waitText;
    // The refresh announces its end to the page through BLSubject, not with a reply.
    m_tasks.PostTaskAndReply([accountFile = nqx::quicklogin::AccountFileName(
                                  m_device)] { RecommendRefreshThreadProc(accountFile); },
                             {});
    // Hooks only this thread's mouse messages. Moves, clicks and wheel turns anywhere on the page
    // can then hide the hint.
    m_hook = ::SetWindowsHookExW(WH_MOUSE, &FlashLoginWnd::MouseHookProc, nullptr, ::GetCurrentThreadId());
    g_hFlashLoginHook = m_hook;
    // The box runs its modal loop on the task's thread until the lists close it.
    m_tasks.PostTaskAndReply([state = m_wait] { WaitBoxThreadProc(*state); }, {});
    nqx::quicklogin::StartRegistrationCheck(m_tasks, m_repairHost);
}

// ---- The wait box ------------------------------------------------------------------------------

void FlashLoginWnd::WaitBoxThreadProc(WaitState& state) {
    // The box stands over the page, so it waits until the page is shown: the main window creates
    // the page hidden at start, and a modal box then would hold whatever page the person sees
    // (the binding login's first clicks went nowhere). Lists that come first make it unneeded.
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(state.lock);
            // Returns when the lists are already loaded, or when Init never set an owner.
            if (state.ready || !state.owner) return;
        }
        if (!::IsWindow(state.owner)) return;
        // Polls every kPageShownPollMs (100 ms) until the page is shown or destroyed.
        if (::IsWindowVisible(state.owner)) break;
        ::Sleep(kPageShownPollMs);
    }
    // Made outside the lock: creating a window owned by another thread's window may wait for it.
    auto box = std::make_unique<UIAutoHoveringMsg>();
    box->SetHintText(state.text);
    box->CreateWnd(state.owner, WND_POS_NONE, APP_MODULE_POPUP);
    {
        std::lock_guard<std::mutex> hold(state.lock);
        // OnBLNotify sets ready and reads box in one locked step. So either it sees the box and
        // closes it, or this thread sees ready here and never shows the box.
        if (state.ready) {
            // The lists came first: the box goes on its own thread without being shown.
            if (::IsWindow(box->GetHWND())) ::DestroyWindow(box->GetHWND());
            return;
        }
        // Published under the same lock, which pairs it with OnBLNotify's read.
        state.box = box->GetHWND();
    }
    box->CenterWindow();
    // Blocks this task's thread until OnBLNotify's WM_CLOSE ends the loop.
    box->ShowModal();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        // Cleared so that a later notification sends nothing to a destroyed box.
        state.box = nullptr;
    }
}

// ---- Notifications -----------------------------------------------------------------------------

int FlashLoginWnd::UpdateMessage(Subject* subject, UINT code, WPARAM, LPARAM) {
    return OnBLNotify(subject, code);
}

// A deleted user file empties the saved list before both lists are loaded again.
void __cdecl FlashLoginWnd::ClearAndLoadOnWindowThread(void* self) {
    auto* window = static_cast<FlashLoginWnd*>(self);
    window->ClearMySites();
    window->LoadLists();
}
void __cdecl FlashLoginWnd::LoadOnWindowThread(void* self) {
    static_cast<FlashLoginWnd*>(self)->LoadLists();
}
void __cdecl FlashLoginWnd::ScrollOnWindowThread(void* self) {
    static_cast<FlashLoginWnd*>(self)->ScrollToTop();
}
// Dispatched last by OnBLNotify. After 200 ms it activates the refresh button, which is wired to
// OnRefreshClick.
void __cdecl FlashLoginWnd::ClickRefreshLater(void* self) {
    ::Sleep(200);
    auto* window = static_cast<FlashLoginWnd*>(self);
    if (window->m_pRefresh) window->m_pRefresh->Activate();
}

namespace {
// Runs the work on the page, then sets the event the caller waits on. The callback's shared_ptr
// keeps the event alive even after the caller gave up.
void __cdecl RunPending(void* argument) {
    auto* pending = static_cast<PendingWork*>(argument);
    pending->work(pending->window);
    ::SetEvent(pending->done.get());
}
}  // namespace

void FlashLoginWnd::RunOnWindowThread(void(__cdecl* work)(void*)) {
    // On the window's thread the work runs directly, with no event and no dispatch.
    if (::GetCurrentThreadId() == m_threadId) {
        work(this);
        return;
    }
    // Shared with the callback: when the wait gives up, the callback may still run later.
    auto pending = std::make_shared<PendingWork>();
    pending->work = work;
    pending->window = this;
    pending->done.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // If no event can be created, the work is dropped and not run.
    if (!pending->done) return;
    // A heap copy of the shared_ptr travels as BeginInvoke's raw argument. The callback takes it
    // into a unique_ptr, which frees it after RunPending.
    auto* keep = new std::shared_ptr<PendingWork>(pending);
    m_pDispatcher->BeginInvoke(
        [](void* argument) {
            std::unique_ptr<std::shared_ptr<PendingWork>> hold(
                static_cast<std::shared_ptr<PendingWork>*>(argument));
            RunPending(hold->get());
        },
        keep);
    // Waits in 50 ms steps so a closing page ends the wait quickly. After kWindowThreadWaitMs in
    // total it gives up, and the work may still run afterwards.
    const auto start = std::chrono::steady_clock::now();
    while (!m_closing && ::WaitForSingleObject(pending->done.get(), 50) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kWindowThreadWaitMs)) break;
    }
}

int FlashLoginWnd::OnBLNotify(Subject* subject, UINT code) {
    // Only the two BLSubject codes below do anything. Anything else returns 0 at once.
    if (subject != BLSubject::Instance()) return 0;
    if (code == BL_NOTIFY_USER_FILE_DELETED) {
        RunOnWindowThread(&FlashLoginWnd::ClearAndLoadOnWindowThread);
    } else if (code == BL_NOTIFY_RECOMMEND_REFRESHED) {
        RunOnWindowThread(&FlashLoginWnd::LoadOnWindowThread);
    } else {
        return 0;
    }
    ::Sleep(300);
    // A page that began closing during the load stops here, before the wait box and the dispatcher
    // are touched.
    if (m_closing) return 0;
    HWND box = nullptr;
    {
        // Sets ready again even though LoadLists already did. This covers a load that did not run
        // because the window wait gave up.
        std::lock_guard<std::mutex> hold(m_wait->lock);
        m_wait->ready = true;
        box = m_wait->box;
    }
    // Handled by the wait thread's modal loop; a wait thread that stopped answering is not waited for.
    if (box) ::SendMessageTimeoutW(box, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    // Once the lists are in place, the pane starts at the saved-site section.
    RunOnWindowThread(&FlashLoginWnd::ScrollOnWindowThread);
    if (m_pDispatcher && !m_closing) m_pDispatcher->BeginInvoke(&FlashLoginWnd::ClickRefreshLater, this);
    g_bClientReady = true;
    return 0;
}

void FlashLoginWnd::ClearMySites() {
    if (m_pHint) m_pHint->SetHoverLabel(nullptr);
    if (m_pFlashLayout) m_pFlashLayout->RemoveAll();
    m_mySites.clear();
}

void FlashLoginWnd::LoadLists() {
    nqx::quicklogin::Store()->LoadSysRecommend(m_groups, "common\\SysRecommend.xml");
    // Reset first so a reload starts from default values, not the previous load's.
    m_layout = RESCOMM{};
    PrefstoreAPI::Instance()->GetResConfig("common\\ResConfig.xml", m_layout);
    // Built only after both files are read: titles use m_layout through FormatSiteTitle, and icons
    // use m_groups through GetSiteIcon.
    BuildMySiteList();
    BuildNavigation();
    BuildRecommended();
    m_bReady = true;
    // Every ShownAccounts::kLookMs the timer lets OnAccountWatch check the account file.
    if (m_pFlashLayout)
        m_PaintManager.SetTimer(m_pFlashLayout, kAccountWatchTimer, nqx::quicklogin::ShownAccounts::kLookMs);
    std::lock_guard<std::mutex> hold(m_wait->lock);
    // Also set here, so a wait thread that has not yet created its box gives up.
    m_wait->ready = true;
}

void FlashLoginWnd::ScrollToTop() {
    if (!m_pScroll || !m_pFlashLabel) return;
    // Keeps the label's left edge and puts the top of the saved-site section at the pane's top.
    m_pScroll->SetScrollPos({m_pFlashLabel->GetPos().left, m_pFlashLabel->GetFixedXY().cy});
}

// ---- Opening sites -----------------------------------------------------------------------------

bool FlashLoginWnd::OnSiteClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    auto* control = static_cast<TNotifyUI*>(notification)->pSender;
    if (!control) return true;
    // A saved-site button's name holds its url.
    const std::wstring url = control->GetName().GetData();
    // Records the visit under this device's account file, with the url converted to ANSI text.
    nqx::quicklogin::Store()->AddVisitTime(nqx::quicklogin::AccountFileName(m_device),
                                           nqx::text::WideToAnsi(url));
    // Restores the normal colour that hovering had turned hot.
    if (auto* label = static_cast<CLabelUI*>(control->GetInterface(L"Label")))
        label->SetTextColor(kSiteTextColor);
    nqx::quicklogin::OpenSiteInBrowser(m_hWnd, url);
    if (m_pHint) m_pHint->HideHint();
    return true;
}

bool FlashLoginWnd::OnRecommendClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    auto* control = static_cast<TNotifyUI*>(notification)->pSender;
    // Recommended buttons carry their url in user data, not in the name.
    if (control) nqx::quicklogin::OpenSiteInBrowser(m_hWnd, control->GetUserData().GetData());
    return true;
}

// ---- Navigation --------------------------------------------------------------------------------

void FlashLoginWnd::SelectNav(const std::wstring& text) {
    // Selects the first option whose text matches. With no match, nothing changes.
    for (auto& [name, option] : m_navOptions) {
        if (name == text) {
            option->Selected(true);
            return;
        }
    }
}

// A click on an index entry scrolls to its section, whether or not the entry is selected already
// (following the pane selects entries quietly, so "selected" says nothing about the position).
// The pane stops short of a section near the end; following it must not then select another
// entry than the one clicked.
bool FlashLoginWnd::OnNavSelect(void* notification) {
    auto* msg = static_cast<TNotifyUI*>(notification);
    if (!msg || msg->sType != DUI_MSGTYPE_CLICK || !msg->pSender) return true;
    auto* option = static_cast<COptionUI*>(msg->pSender->GetInterface(L"Option"));
    if (!option || !m_pScroll) return true;
    // While the flag is set, OnScroll leaves the selection on the clicked entry.
    m_bFollowingScroll = true;
    ScrollToSection(option->GetText().GetData());
    m_bFollowingScroll = false;
    return true;
}

void FlashLoginWnd::ScrollToSection(const std::wstring& text) {
    if (text == kRecommendText) {
        ResetHoverLabel();
        // The saved-site list is rebuilt before the header line's position is read.
        BuildMySiteList();
        if (m_pHeaderLine) {
            // Example: header line at y 400 with m_sectionHeight 30 scrolls to 410, which is 20
            // above the section's end.
            m_pScroll->SetScrollPos(
                {m_pHeaderLine->GetPos().left, m_pHeaderLine->GetFixedXY().cy + m_sectionHeight - 20});
        }
    } else if (text == kMySitesText) {
        ScrollToTop();
    } else if (m_pSysLayout) {
        // A group entry is matched by control name. Its position is its fixed y plus
        // m_sectionHeight, so y 600 with height 30 gives 630. Every match scrolls, so the last one
        // wins.
        for (int i = 0; i < m_pSysLayout->GetCount(); ++i) {
            CControlUI* item = m_pSysLayout->GetItemAt(i);
            if (item->GetName() == text.c_str())
                m_pScroll->SetScrollPos({item->GetPos().left, item->GetFixedXY().cy + m_sectionHeight});
        }
    }
}

bool FlashLoginWnd::OnScroll(void* notification) {
    auto* msg = static_cast<TNotifyUI*>(notification);
    // This DuiLib reports a changed scroll position of a container as "scroll".
    if (!msg || msg->pSender != m_pScroll ||
        (msg->sType != DUI_MSGTYPE_SCROLL && msg->sType != L"vscroll_changed"))
        return true;
    ::SetFocus(m_hWnd);
    // The hint sits at a fixed screen spot beside its button, so it is hidden once the pane moves.
    if (m_pHint) m_pHint->ShowWnd(false);
    // The page itself placed the pane for an index entry: that entry stays the selected one.
    if (m_bFollowingScroll) return true;
    const int p = m_pScroll->GetScrollPos().cy;
    // Walks the sections from last down to index 1 and selects the first one whose top is at or
    // above the position. Example: fixed y 0, 300, 700 and height 30 give tops 30, 330, 730. At
    // position 400, entry 2 fails and entry 1 is selected.
    for (size_t i = m_sections.size(); i-- > 1;) {
        CControlUI* entry = m_sections[i];
        const int top = entry->GetFixedXY().cy + m_sectionHeight;
        if (p >= top) {
            SelectNav(entry->GetText().GetData());
            break;
        }
        // A section at fixed y 0 that is not yet reached selects the saved-site label's entry.
        if (top == m_sectionHeight && m_pFlashLabel) SelectNav(m_pFlashLabel->GetText().GetData());
    }
    return true;
}

bool FlashLoginWnd::OnTopShowClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Scrolling by code must not let OnScroll pick another entry than kMySitesText.
    m_bFollowingScroll = true;
    ScrollToTop();
    SelectNav(kMySitesText);
    m_bFollowingScroll = false;
    return true;
}

// ---- The hint ----------------------------------------------------------------------------------

void FlashLoginWnd::ShowSiteHint(CButtonUI* button) {
    if (!button) return;
    // Kept for OnHintEdit and OnHintDelete, which act on the last hovered site.
    m_hoverText = button->GetText().GetData();
    m_hoverName = button->GetName().GetData();
    // Created on the first hover only, and left hidden until placed below.
    if (!m_pHint) {
        m_pHint = std::make_unique<HintWnd>();
        m_pHint->SetHoverLabel(button);
        g_pFlashLoginHint = m_pHint.get();
        m_pHint->CreateWnd(m_hWnd, WND_POS_CENTER, APP_MODULE_FLOAT_PANEL);
        m_pHint->SetMedium(this);
        m_pHint->ShowWnd(false);
    }
    // The previously hovered button gets its normal colour back before the hint moves to the new
    // one.
    if (m_pHint->GetHoverLabel() != button) {
        if (CLabelUI* old = m_pHint->GetHoverLabel()) old->SetTextColor(kSiteTextColor);
        m_pHint->SetHoverLabel(button);
    }
    const RECT pos = button->GetPos();
    POINT corner{pos.left, pos.top};
    ::ClientToScreen(m_hWnd, &corner);
    // Example: a button at screen (100,50), 80 wide, with xOffset 10 and yOffset 5 puts the hint
    // at (170,55), sized cx by cy from the config.
    const RESHINT& hint = m_layout.Hint;
    ::MoveWindow(m_pHint->GetHWND(), corner.x + (pos.right - pos.left) - hint.xOffset,
                 corner.y + hint.yOffset, hint.cx, hint.cy, TRUE);
    // Only on first showing are the hint's options cleared and the button coloured hot. Focus
    // returns to the page so the hint does not keep it.
    if (!::IsWindowVisible(m_pHint->GetHWND())) {
        m_pHint->UnselectOptions();
        button->SetTextColor(kSiteHotTextColor);
        m_pHint->ShowWnd(true);
        ::SetFocus(m_hWnd);
    }
}

void FlashLoginWnd::HideSiteHint(CButtonUI*) {
    if (!m_pHint) return;
    m_pHint->UnselectOptions();
    if (CLabelUI* label = m_pHint->GetHoverLabel()) label->SetTextColor(kSiteHotTextColor);
    m_pHint->ShowWnd(false);
}

void FlashLoginWnd::HideHint() {
    if (m_pHint) m_pHint->HideHint();
}

void FlashLoginWnd::ResetHoverLabel() {
    if (m_pHint) m_pHint->ResetHoverLabel(kSiteTextColor, true);
}

LRESULT CALLBACK FlashLoginWnd::MouseHookProc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        FlashLoginWnd* window = HookedWindow();
        // A move over a control without the "special" user data hides the hint. Controls marked
        // "special" keep it open.
        if (message == WM_MOUSEMOVE && g_pFlashLoginHint && window && ::IsWindow(window->m_hWnd)) {
            POINT pt = reinterpret_cast<const MOUSEHOOKSTRUCT*>(data)->pt;
            ::ScreenToClient(window->m_PaintManager.GetPaintWindow(), &pt);
            CControlUI* control = window->m_PaintManager.FindControl(pt);
            if (control && control->GetUserData() != L"special") g_pFlashLoginHint->HideHint();
        } else if ((message == WM_LBUTTONDOWN || message == WM_MOUSEWHEEL) && g_pMyFlashLoginWnd &&
                   g_pFlashLoginHint) {
            g_pFlashLoginHint->HideHint();
        }
    }
    // Every message is passed on, whatever was done with it.
    return ::CallNextHookEx(g_hFlashLoginHook, code, message, data);
}

// ---- Actions of the hint, the popup and the buttons --------------------------------------------

void FlashLoginWnd::OnHintEdit() {
    EditSiteAccounts(m_device, m_hWnd, m_hoverName, m_hoverText);
    ResetHoverLabel();
    BuildMySiteList();
}

void FlashLoginWnd::OnHintDelete() {
    // If the question is declined or the delete does not happen, the list stays as it was.
    if (!DeleteSiteAfterQuestion(m_device, m_hWnd, m_hoverName, m_hoverText)) return;
    ResetHoverLabel();
    BuildMySiteList();
}

bool FlashLoginWnd::OnMoreClick(void* notification) {
    // A click while the popup is open does nothing.
    if (!popups::IsClick(notification) || m_pPopup) return true;
    {
        // The popup lives in this block. ShowModal blocks until it closes, and both pointers are
        // cleared before the object is destroyed at the block's end.
        MyFlashLoginWnd popup(m_device);
        popup.SetLayout(&m_layout);
        popup.SetGroups(&m_groups);
        g_pMyFlashLoginWnd = &popup;
        m_pPopup = &popup;
        popup.CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
        popup.CenterWindow();
        popup.ShowModal();
        m_pPopup = nullptr;
        g_pMyFlashLoginWnd = nullptr;
    }
    // The popup may have changed saved sites, so the list is rebuilt afterwards.
    ResetHoverLabel();
    BuildMySiteList();
    return true;
}

bool FlashLoginWnd::OnAccountWatch(void* argument) {
    const auto* event = static_cast<TEventUI*>(argument);
    // Only this page's account-watch timer counts.
    if (!event || event->Type != UIEVENT_TIMER || event->wParam != kAccountWatchTimer) return true;
    // Changed compares the account file with the one the shown list was built from.
    if (m_shownAccounts.Changed(m_device)) BuildMySiteList();
    return true;
}

bool FlashLoginWnd::OnRefreshClick(void* notification) {
    if (popups::IsClick(notification)) BuildMySiteList();
    return true;
}

// ---- The browser helper's repair -------------------------------------------------------------

void FlashLoginWnd::SetRepairButtonVisible(bool visible) {
    if (m_pRepair) m_pRepair->SetVisible(visible);
}

void FlashLoginWnd::SetRepairButtonEnabled(bool enable) {
    if (m_pRepair) m_pRepair->SetEnabled(enable);
}

void FlashLoginWnd::ShowRepairResultBox(nqx::bho::RepairResult result) {
    PopupUIMsgbox(m_hWnd, UIMsgbox::kPictureInfo, nqx::bho::kRepairTitle, nqx::bho::RepairResultText(result));
}

bool FlashLoginWnd::OnRepairClick(void* notification) {
    // A disabled button means a repair is still running.
    if (!popups::IsClick(notification) || !m_pRepair || !m_pRepair->IsEnabled()) return true;
    PopupUIMsgbox(m_hWnd, UIMsgbox::kPictureInfo, nqx::bho::kRepairTitle, nqx::bho::kRepairHint);
    // The repair runs on m_tasks and reports through m_repairHost. The destructor detaches that
    // host, so a page being destroyed gets no report.
    nqx::bho::RepairBrowserHelper(m_tasks, m_repairHost, nqx::quicklogin::PageRepairSetup());
    return true;
}

bool FlashLoginWnd::OnFeedbackClick(void* notification) {
    if (popups::IsClick(notification) && m_pCallBack) m_pCallBack->ShowFeedbackPage();
    return true;
}

std::wstring FlashLoginWnd::FormatSiteTitle(const std::wstring& title) const {
    // Titles are wrapped with the line length and dot settings from the loaded layout, so they
    // depend on LoadLists having run.
    return nqx::quicklogin::FormatSiteTitle(title, m_layout.FontNewLine.max, m_layout.FontNewLine.dot);
}

std::wstring FlashLoginWnd::GetSiteIcon(const std::wstring& url) const {
    return nqx::quicklogin::SiteIconOf(m_groups, url);
}
