/*
 * Implements the panel's two views. `FloatSupportWnd` keeps the account names it reads from
 * `PanelLink`, shows their count, fills the page through the link, and runs each add, choose, edit
 * and delete window modally on the panel's thread. It observes `BLSubject` and reposts edit,
 * delete and add to that thread through the manager. An `OpenFlag` keeps a second add or edit
 * window from opening while one is up. `FloatNOAccountWnd`'s button announces an add, which comes
 * back to `FloatSupportWnd` the same way.
 */
#include "float_views.h"

#include <cstdio>
#include <memory>

#include "float_account_editors.h"
#include "float_select_wnd.h"
#include "float_wnd_mgr.h"
#include "panel_controls.h"
#include "panel_link.h"
#include "site_store.h"
#include "site_text.h"
#include "ui_msgbox_float.h"

using namespace DuiLib;

namespace {

constexpr wchar_t kNotFilled[] = L"未能填充";
constexpr wchar_t kNotFilledReason[] = L"账号没有填入：当前网页不是该网站的页面，或浏览器没有接收。";

// Clears the flag when the window that set it has closed.
class OpenFlag {
public:
    // `exchange` returns the old value, so only the caller that found the flag false takes it. For
    // example, a second `AddAccount` while one is open sees true, returns early, and its
    // destructor leaves the flag set.
    explicit OpenFlag(std::atomic<bool>& flag) : flag_(flag), taken_(!flag.exchange(true)) {}
    ~OpenFlag() {
        if (taken_) flag_ = false;
    }
    OpenFlag(const OpenFlag&) = delete;
    OpenFlag& operator=(const OpenFlag&) = delete;
    bool taken() const { return taken_; }

private:
    std::atomic<bool>& flag_;
    bool taken_;
};

}  // namespace

// ---- UIBaseWnd --------------------------------------------------------------------------------

UIBaseWnd::~UIBaseWnd() = default;

CDuiString UIBaseWnd::GetSkinFolder() {
    return panel::kSkinFolder;
}

void UIBaseWnd::InitWindow() {
    // When the skin has no "h_root", `Root()` returns null and the manager moves nothing.
    m_pRoot = panel::Find(m_PaintManager, L"h_root", true);
}

// ---- FloatSupportWnd --------------------------------------------------------------------------

FloatSupportWnd::FloatSupportWnd(PanelLink& link) : m_link(link) {
    // Attached from construction on, so an announcement can arrive before the window exists.
    BLSubject::Instance()->Attach(this);
}

FloatSupportWnd::~FloatSupportWnd() {
    BLSubject::Instance()->Detach(this);
}

LPCTSTR FloatSupportWnd::GetWindowClassName() const {
    return L"FloatSupportWnd";
}
LRESULT FloatSupportWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
CDuiString FloatSupportWnd::GetSkinFile() {
    return L"AppSkin_FloatSupportWnd.xml";
}

void FloatSupportWnd::InitWindow() {
    UIBaseWnd::InitWindow();
    // The count button is kept to show the count, or the fill failure, later.
    m_pAccountInfo =
        panel::Wire(m_PaintManager, L"btn_accountInfo", MakeDelegate(this, &FloatSupportWnd::OnButton));
    panel::Wire(m_PaintManager, L"btn_select", MakeDelegate(this, &FloatSupportWnd::OnButton));
    panel::Wire(m_PaintManager, L"btn_image", MakeDelegate(this, &FloatSupportWnd::OnImageClick));
    panel::AddToolWindowStyle(m_hWnd);
}

void FloatSupportWnd::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_FloatSupportWnd");
}

// A press on the count or the chooser button drags the panel while the button is still held.
bool FloatSupportWnd::OnButton(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (!msg) return true;
    if (panel::NameOf(*msg) == L"btn_select") SelectAccount();
    CPaintManagerUI* shown = msg->pSender ? msg->pSender->GetManager() : nullptr;
    HWND window = shown ? shown->GetPaintWindow() : m_hWnd;
    // The high bit tells that the left button is still down. The caption press then goes to the
    // window that paints the button (the manager's window once the tree has moved), and the system
    // drags that window.
    if (::GetAsyncKeyState(VK_LBUTTON) & 0x8000)
        ::SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(msg->ptMouse.x, msg->ptMouse.y));
    return true;
}

bool FloatSupportWnd::OnImageClick(void* argument) {
    if (!panel::NotificationOf(argument, DUI_MSGTYPE_CLICK)) return true;
    // One name fills at once. With zero or several names the chooser opens, and it returns at once
    // when there are none.
    if (m_names.size() == 1)
        FillWith(StringToWString(m_names.front()));
    else
        SelectAccount();
    return true;
}

void FloatSupportWnd::RefreshAccounts() {
    m_names.clear();
    m_link.GetAccountNames(m_names);
    wchar_t count[32] = {};
    std::swprintf(count, 32, L"账号(%d)", static_cast<int>(m_names.size()));
    panel::SetText(m_pAccountInfo, count);
    // Clears the reason a failed fill left on the button.
    if (m_pAccountInfo) m_pAccountInfo->SetToolTip(L"");
    // `SendMessage` waits, so the manager has switched to the no-account view before this returns.
    if (m_names.empty() && m_pManager) ::SendMessageW(m_pManager->GetHWND(), WM_FLOAT_SHOW_NOACCOUNT, 0, 0);
}

void FloatSupportWnd::FillWith(const std::wstring& account) {
    if (m_link.SendFillCommand(account)) return;
    panel::SetText(m_pAccountInfo, kNotFilled);
    if (m_pAccountInfo) m_pAccountInfo->SetToolTip(kNotFilledReason);
}

void FloatSupportWnd::AddAccount() {
    OpenFlag open(m_bAddOpen);
    if (!open.taken()) return;
    // The window lives on this stack frame. `ShowModal` returns when the window closes, and the
    // object goes at the end of the scope.
    FloatAddWnd window(m_link);
    window.CreateWnd(panel::BrowserFrame(), WND_POS_NONE, APP_MODULE_POPUP);
    window.SetTitleSite(m_link.GetSiteText());
    window.CenterWindow();
    window.ShowModal();
}

void FloatSupportWnd::SelectAccount() {
    // `m_pChooser` is set only while the chooser's modal loop runs, so a second request made
    // meanwhile (e.g. from the menu) does nothing.
    if (m_names.empty() || m_pChooser) return;
    FloatSelectWnd chooser;
    m_pChooser = &chooser;
    chooser.CreateWnd(panel::BrowserFrame(), WND_POS_NONE, APP_MODULE_POPUP);
    // `SetNames` comes after `CreateWnd`, so the rows are built as soon as the names are given.
    chooser.SetNames(m_names);
    chooser.ShowModal();
    m_pChooser = nullptr;
    // Published once the chooser and its mouse hook are gone. A chooser closed without a fill
    // (cancelled, or left for the edit, delete or add window) takes back an earlier request.
    const std::optional<std::wstring> fill = chooser.FillChoice();
    if (fill)
        FillWith(*fill);
    else
        m_link.WithdrawFill();
}

void FloatSupportWnd::EditAccount(const std::wstring& account) {
    OpenFlag open(m_bEditOpen);
    if (!open.taken()) return;
    FloatEditWnd window(m_link);
    window.CreateWnd(panel::BrowserFrame(), WND_POS_NONE, APP_MODULE_POPUP);
    window.LoadAccount(m_link.GetSiteUrl(), account);
    window.SetTitleSite(m_link.GetSiteText());
    window.CenterWindow();
    window.ShowModal();
}

// The account is looked up under the page's own address: the store finds its site by the site
// key. A failed delete leaves the list as it is and says nothing; the account simply stays.
void FloatSupportWnd::DeleteAccount(const std::wstring& account) {
    // The result stays -1 when the box closes without an answer; only 1 deletes.
    int result = -1;
    const std::wstring page = m_link.GetIEUrl();
    {
        UIMsgBoxFloat box;
        box.CreateWnd(panel::BrowserFrame(), WND_POS_NONE, APP_MODULE_POPUP);
        box.SetMessage(kDeleteQuestion, L"");
        box.SetTitleSite(m_link.GetSiteText());
        box.SetPageUrl(page);
        box.SetResultTarget(&result);
        box.CenterWindow();
        box.ShowModal();
    }
    if (result != 1) return;
    const std::string file = m_link.AccountFile();
    const std::string user = WStringToString(account);
    // An empty file name or user name skips the store call. A name that cannot be converted is
    // expected to come back empty.
    const bool deleted =
        !file.empty() && !user.empty() &&
        m_link.Store().DeleteAccount(m_link.Device(), "\\" + file, WStringToString(page), user);
    if (!deleted) {
        ::OutputDebugStringW(L"side panel: the account was not deleted\n");
        return;
    }
    // Refreshing after deleting the last account sends the panel to the no-account view.
    RefreshAccounts();
}

int FloatSupportWnd::UpdateMessage(Subject*, UINT code, WPARAM wParam, LPARAM) {
    // The manager nulls this pointer in its destructor, so nothing is posted to a dispatcher that
    // is going away.
    if (!m_pManager) return 0;
    switch (code) {
        case BL_NOTIFY_DELETE_ACCOUNT:
        case BL_NOTIFY_EDIT_ACCOUNT: {
            const auto* text = reinterpret_cast<const std::wstring*>(wParam);
            if (!text) return 0;
            // Copied, because the announcer's string lives only while `Notify` runs.
            std::wstring account = *text;
            // Each modal window opens on the panel's thread, which owns the panel's windows,
            // whatever thread made the announcement.
            m_pManager->Post([this, code, account] {
                if (code == BL_NOTIFY_DELETE_ACCOUNT)
                    DeleteAccount(account);
                else
                    EditAccount(account);
            });
            return 0;
        }
        case BL_NOTIFY_ADD_ACCOUNT:
            m_pManager->Post([this] { AddAccount(); });
            return 0;
        default:
            return 0;
    }
}

// ---- FloatNOAccountWnd ------------------------------------------------------------------------

LPCTSTR FloatNOAccountWnd::GetWindowClassName() const {
    return L"FloatNOAccountWnd";
}
CDuiString FloatNOAccountWnd::GetSkinFile() {
    return L"AppSkin_FloatNOAccountWnd.xml";
}

void FloatNOAccountWnd::InitWindow() {
    UIBaseWnd::InitWindow();
    panel::Wire(m_PaintManager, L"btn_Fill", MakeDelegate(this, &FloatNOAccountWnd::OnFill));
    panel::AddToolWindowStyle(m_hWnd);
}

void FloatNOAccountWnd::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_FloatNOAccountWnd");
}

bool FloatNOAccountWnd::OnFill(void* argument) {
    // `FloatSupportWnd` receives this through `UpdateMessage` and posts `AddAccount`.
    if (panel::NotificationOf(argument, DUI_MSGTYPE_CLICK))
        BLSubject::Instance()->Notify(BL_NOTIFY_ADD_ACCOUNT, 0, 0, -1);
    return true;
}
