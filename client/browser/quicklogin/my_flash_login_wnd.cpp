/*
 * Runs the popup that lists the open token's saved sites as floating icon-and-button pairs,
 * rebuilds the list whenever the account file's fingerprint changes, and opens a clicked site in
 * the browser. Hovering a site button places one shared HintWnd at that button's top-right corner.
 * The hint's edit and delete choices come back through HintMedium, act on the remembered site, and
 * rebuild the list. A thread-local mouse hook hides the hint when the pointer leaves the site
 * buttons, on a left click or on the wheel. Init relies on InitWindow having found the site
 * container.
 */
#include "my_flash_login_wnd.h"

#include "data_conver.h"
#include "flash_login_dialogs.h"
#include "icon_ui.h"
#include "popups/popup_controls.h"
#include "PrefstoreAPI.h"
#include "quick_login_context.h"
#include "quick_login_globals.h"
#include "site_browser.h"
#include "site_store.h"
#include "site_title.h"
#include "text/code_page.h"

using namespace DuiLib;

MyFlashLoginWnd* g_pMyFlashLoginWnd = nullptr;
// Set by Init and cleared by the close button; the mouse hook hides the hint on pointer moves only
// while it is set.
bool g_bMySitesActive = false;
HHOOK g_hMySitesHook = nullptr;

namespace {
// Sites per row: site index i goes to column i % 5 and row i / 5.
constexpr int kColumns = 5;
constexpr int kIconSize = 20;
// Each button starts this many pixels right of its cell's left edge, where the icon sits.
constexpr int kIconGap = 18;
// OnAccountWatch compares the timer event's wParam with this id to pick out its own ticks.
constexpr UINT kAccountWatchTimer = 1;
}  // namespace

MyFlashLoginWnd::~MyFlashLoginWnd() {
    // The site controls go first; the hint then drops its pointer to one of them before its window
    // is destroyed.
    if (m_pSites) m_pSites->RemoveAll();
    if (m_pHint) {
        m_pHint->SetHoverLabel(nullptr);
        if (::IsWindow(m_pHint->GetHWND())) ::DestroyWindow(m_pHint->GetHWND());
        m_pHint.reset();
    }
    if (m_hook) {
        ::UnhookWindowsHookEx(m_hook);
        // The global is cleared only while it still names this window's hook.
        if (g_hMySitesHook == m_hook) g_hMySitesHook = nullptr;
    }
}

LPCTSTR MyFlashLoginWnd::GetWindowClassName() const {
    return L"PopupMsg_MyFlashLoginWnd";
}
CDuiString MyFlashLoginWnd::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString MyFlashLoginWnd::GetSkinFile() {
    return L"AppSkin_MyWebSitWnd.xml";
}

void MyFlashLoginWnd::InitWindow() {
    EnableShadowWin(10, true);
    m_pClose =
        popups::WireButton(m_PaintManager, L"opt_close", MakeDelegate(this, &MyFlashLoginWnd::OnCloseClick));
    m_pSites = static_cast<CContainerUI*>(m_PaintManager.FindControl(L"m_VLayout"));
    // The timer set in Init arrives as a container event, so the account watch listens on the
    // container's OnEvent.
    if (m_pSites) m_pSites->OnEvent += MakeDelegate(this, &MyFlashLoginWnd::OnAccountWatch);
}

void MyFlashLoginWnd::Init() {
    g_bMySitesActive = true;
    BuildSiteList();
    // The sites follow the account file, as the quick-login page's do: a site saved or deleted
    // from a browser tab meanwhile shows here too.
    if (m_pSites)
        m_PaintManager.SetTimer(m_pSites, kAccountWatchTimer, nqx::quicklogin::ShownAccounts::kLookMs);
    // WH_MOUSE with no module and the current thread id hooks only this thread's mouse messages;
    // the global gets the handle that MouseHookProc passes to CallNextHookEx.
    m_hook = ::SetWindowsHookExW(WH_MOUSE, &MyFlashLoginWnd::MouseHookProc, nullptr, ::GetCurrentThreadId());
    g_hMySitesHook = m_hook;
}

std::wstring MyFlashLoginWnd::FormatSiteTitle(const std::wstring& title) const {
    // Without a layout the title is shown unchanged.
    if (!m_pLayout) return title;
    return nqx::quicklogin::FormatSiteTitle(title, m_pLayout->FontNewLine.max, m_pLayout->FontNewLine.dot);
}

std::wstring MyFlashLoginWnd::GetSiteIcon(const std::wstring& name) const {
    // Without groups the icon name is an empty string.
    return m_pGroups ? nqx::quicklogin::SiteIconOf(*m_pGroups, name) : std::wstring();
}

void MyFlashLoginWnd::BuildSiteList() {
    if (!m_pSites) return;
    // The buttons go: the hint must not keep one of them.
    if (m_pHint) m_pHint->SetHoverLabel(nullptr);
    m_pSites->RemoveAll();
    m_sites.clear();
    // The fingerprint is taken before the sites are read, so a change made during the read shows
    // at the next timer look.
    m_shownAccounts.Take(m_device);
    nqx::quicklogin::Store()->GetMySites(m_sites, true, nqx::quicklogin::AccountFileName(m_device));
    // Without a layout the sizes come from a default-constructed RESCOMM, so the loop always has a
    // record to read.
    static const RESCOMM kNoLayout{};
    const RESCOMM& layout = m_pLayout ? *m_pLayout : kNoLayout;
    const RESBTN& more = layout.MoreBtn;  // width, height, fixWidth, fixHeight in value1..4
    const bool showIcons = PrefstoreAPI::Instance()->is_show_icon();
    int i = 0;
    int bottom = 0;
    // Walks the sites in reverse, so the last site read takes the first cell: with 7 sites, the
    // 7th goes to row 0, column 0 and the 1st to row 1, column 1.
    for (auto it = m_sites.rbegin(); it != m_sites.rend(); ++it, ++i) {
        auto* button = new CButtonUI;
        button->SetFloat(true);
        // The name holds the site's address: OnSiteClick opens it and ShowSiteHint remembers it
        // for edit and delete.
        button->SetName(it->name.c_str());
        // The "special_sub" tag tells the mouse hook this is a site button, over which the hint
        // stays.
        button->SetUserData(L"special_sub");
        button->SetText(FormatSiteTitle(it->title).c_str());
        button->SetToolTip(it->title.c_str());
        // A long title is broken in two lines.
        if (button->GetText().Find(L'\n') >= 0) button->SetAttribute(L"multiline", L"true");
        button->SetAttribute(L"align", DataConver::StringToDuiString(more.align));
        button->SetAttribute(L"textpadding", DataConver::StringToDuiString(layout.SysBtn.textpadding));
        button->SetHotTextColor(kSiteHotTextColor);
        // With the window as the button's callback, hover and enter reach ShowSiteHint and a press
        // reaches HideSiteHint.
        button->RegisterCallBack(this);
        button->OnNotify += MakeDelegate(this, &MyFlashLoginWnd::OnSiteClick);
        // Cells are value1 wide and value2 high; e.g. with value1 100 and value2 30, site index 7
        // sits at x 200, y 30.
        const int x = (i % kColumns) * more.value1;
        const int y = (i / kColumns) * more.value2;

        auto* icon = new CIconUI;
        if (showIcons) icon->SetAttribute(L"icon", GetSiteIcon(it->name).c_str());
        icon->SetFloat(true);
        icon->SetFixedXY({x, y});
        icon->SetFixedWidth(kIconSize);
        icon->SetFixedHeight(kIconSize);
        m_pSites->Add(icon);

        button->SetFixedXY({x + kIconGap, y});
        button->SetFixedWidth(more.value3);
        button->SetFixedHeight(more.value4);
        m_pSites->Add(button);
        // Indexes only grow, so after the loop bottom is the last row's y plus the button height.
        bottom = y + more.value4;
    }
    // Floating children take no room: the layout is as tall as its rows, so it scrolls over all.
    m_pSites->SetFixedHeight(bottom > 0 ? bottom + 10 : 0);
    m_pSites->Invalidate();
}

bool MyFlashLoginWnd::OnSiteClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    CControlUI* control = static_cast<TNotifyUI*>(notification)->pSender;
    if (!control) return true;
    const std::wstring url = control->GetName().GetData();
    // The visit is counted before OpenSiteInBrowser checks the address.
    nqx::quicklogin::Store()->AddVisitTime(nqx::quicklogin::AccountFileName(m_device),
                                           nqx::text::WideToAnsi(url));
    nqx::quicklogin::OpenSiteInBrowser(m_hWnd, url);
    return true;
}

bool MyFlashLoginWnd::OnAccountWatch(void* argument) {
    const auto* event = static_cast<TEventUI*>(argument);
    // Other container events, and other timers, pass through untouched.
    if (!event || event->Type != UIEVENT_TIMER || event->wParam != kAccountWatchTimer) return true;
    if (m_shownAccounts.Changed(m_device)) BuildSiteList();
    return true;
}

bool MyFlashLoginWnd::OnCloseClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Cleared first, so the mouse hook stops hiding the hint on moves once closing has begun.
    g_bMySitesActive = false;
    Close(1);
    return true;
}

void MyFlashLoginWnd::ShowSiteHint(CButtonUI* button) {
    if (!button) return;
    // Text and address are copied, so the hint's later choice acts on this site even after the
    // buttons are rebuilt.
    m_hoverText = button->GetText().GetData();
    m_hoverName = button->GetName().GetData();
    // The hint is made on the first hover, then reused; it stays hidden until placed.
    if (!m_pHint) {
        m_pHint = std::make_unique<HintWnd>();
        m_pHint->CreateWnd(m_hWnd, WND_POS_CENTER, APP_MODULE_FLOAT_PANEL);
        m_pHint->SetMedium(this);
        m_pHint->Init();
        m_pHint->ShowWnd(false);
    }
    // The previously hovered button goes back to the normal colour before the new one is
    // remembered.
    if (CLabelUI* old = m_pHint->GetHoverLabel()) old->SetTextColor(kSiteTextColor);
    m_pHint->SetHoverLabel(button);
    // The hint's left edge goes xOffset left of the button's right edge and yOffset below its top,
    // in screen coordinates; e.g. a button at client x 40 and 80 wide, with xOffset 10, puts it at
    // the screen point of client x 110.
    const RECT pos = button->GetPos();
    POINT corner{pos.left, pos.top};
    ::ClientToScreen(m_hWnd, &corner);
    static const RESHINT kNoHint{};
    const RESHINT& hint = m_pLayout ? m_pLayout->Hint : kNoHint;
    ::MoveWindow(m_pHint->GetHWND(), corner.x + (pos.right - pos.left) - hint.xOffset,
                 corner.y + hint.yOffset, hint.cx, hint.cy, TRUE);
    // An already visible hint is only moved; its options and colours stay as they are.
    if (::IsWindowVisible(m_pHint->GetHWND())) return;
    m_pHint->UnselectOptions();
    button->SetTextColor(kSiteHotTextColor);
    m_pHint->ShowWnd(true);
}

void MyFlashLoginWnd::HideSiteHint(CButtonUI*) {
    if (!m_pHint) return;
    m_pHint->ShowWnd(false);
    m_pHint->UnselectOptions();
    // A pressed site button keeps its hot colour while the hint hides.
    if (CLabelUI* label = m_pHint->GetHoverLabel()) label->SetTextColor(kSiteHotTextColor);
}

void MyFlashLoginWnd::ForgetHoverLabel() {
    // The hovered button gets the normal colour and is dropped before the list is rebuilt, so the
    // hint keeps no pointer into removed controls.
    if (m_pHint) m_pHint->ResetHoverLabel(kSiteTextColor, true);
}

void MyFlashLoginWnd::OnHintEdit() {
    // The list is rebuilt after the edit dialog, whatever it did.
    EditSiteAccounts(m_device, m_hWnd, m_hoverName, m_hoverText);
    ForgetHoverLabel();
    BuildSiteList();
}

void MyFlashLoginWnd::OnHintDelete() {
    // A declined question leaves the list and the hovered button as they are.
    if (!DeleteSiteAfterQuestion(m_device, m_hWnd, m_hoverName, m_hoverText)) return;
    ForgetHoverLabel();
    BuildSiteList();
}

LRESULT CALLBACK MyFlashLoginWnd::MouseHookProc(int code, WPARAM message, LPARAM data) {
    // The static hook reaches the popup through the global; it does nothing while no popup is set,
    // the popup is hidden or no hint exists yet.
    MyFlashLoginWnd* popup = g_pMyFlashLoginWnd;
    if (code == HC_ACTION && popup && ::IsWindowVisible(popup->m_hWnd) && popup->m_pHint) {
        if (message == WM_MOUSEMOVE && g_bMySitesActive) {
            POINT pt = reinterpret_cast<const MOUSEHOOKSTRUCT*>(data)->pt;
            ::ScreenToClient(popup->m_hWnd, &pt);
            CControlUI* control = popup->m_PaintManager.FindControl(pt);
            // A move over a control not tagged "special_sub" hides the hint; over no control at
            // all the hint stays.
            if (control && control->GetUserData() != L"special_sub") popup->m_pHint->HideHint();
        } else if (message == WM_LBUTTONDOWN || message == WM_MOUSEWHEEL) {
            // A left press or the wheel hides the hint whatever the active flag says.
            popup->m_pHint->HideHint();
        }
    }
    // Every message, handled or not, goes on to the next hook.
    return ::CallNextHookEx(g_hMySitesHook, code, message, data);
}
