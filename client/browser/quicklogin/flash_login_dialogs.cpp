/*
 * Runs the saved-site dialogs. EditSiteAccounts loads a site's accounts into FlashLoginEditDlg and
 * shows it modally; its delete button opens FlashLoginDelDlg modally on top.
 * DeleteSiteAfterQuestion uses the same confirmation before removing a whole site. Each
 * confirmation reports through an int the caller sets to -1, so only a click on btn_delete turns
 * it to 1. Plaintext passwords are held in m_accounts and in temporary strings, and are wiped when
 * reloaded, after saving and when the dialog is destroyed.
 */
#include "flash_login_dialogs.h"

#include <windows.h>

#include "base/wiping_allocator.h"
#include "popups/popup_controls.h"
#include "device_context.h"
#include "quick_login_context.h"
#include "site_store.h"
#include "site_text.h"
#include "text/code_page.h"

using namespace DuiLib;

namespace {

// Shown under the password when it holds a character the account file cannot keep.
constexpr wchar_t kHintPasswordChars[] = L"密码含有无法保存的字符";
// Shown when the store did not take the change (the account gone meanwhile, the file unwritable).
constexpr wchar_t kHintNotSaved[] = L"保存失败，密码没有更改";

// A null title is skipped; otherwise "-site" is added to the skin's text on each call, so calling
// twice repeats it.
void AppendToTitle(CControlUI* title, const std::wstring& site) {
    if (!title) return;
    std::wstring text = title->GetText().GetData();
    text += L"-";
    text += site;
    title->SetText(text.c_str());
}

}  // namespace

// ---- FlashLoginEditDlg --------------------------------------------------------------------------

FlashLoginEditDlg::~FlashLoginEditDlg() {
    // Overwrites each password in place before the map releases its memory.
    for (auto& [user, password] : m_accounts) nqx::WipeAll(password);
}

LPCTSTR FlashLoginEditDlg::GetWindowClassName() const {
    return L"PopupMsg_FlashLoginEditDlg";
}
CDuiString FlashLoginEditDlg::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString FlashLoginEditDlg::GetSkinFile() {
    return L"AppSkin_EditWnd.xml";
}

void FlashLoginEditDlg::InitWindow() {
    EnableShadowWin(10, true);
    m_pHintPwd = m_PaintManager.FindControl(L"l_hintPwd");
    // Keeps the skin's own hint text now, before another hint replaces it, so an empty password
    // can show it again later.
    if (m_pHintPwd) m_emptyPasswordHint = m_pHintPwd->GetText().GetData();
    m_pTitle = m_PaintManager.FindControl(L"l_title");
    // The casts take the skin's "edit_password" to be an edit and "cmb_Acount" a combo; the rest
    // of the class checks both for null before use.
    m_pPassword = static_cast<CEditUI*>(popups::WireButton(
        m_PaintManager, L"edit_password", MakeDelegate(this, &FlashLoginEditDlg::OnPasswordChanged)));
    m_pAccounts = static_cast<CComboUI*>(popups::WireButton(
        m_PaintManager, L"cmb_Acount", MakeDelegate(this, &FlashLoginEditDlg::OnAccountSelect)));
    auto click = MakeDelegate(this, &FlashLoginEditDlg::OnClick);
    for (const wchar_t* name : {L"btn_close", L"btn_showPWD", L"btn_cancel", L"btn_save", L"btn_del"})
        popups::WireButton(m_PaintManager, name, click);
}

void FlashLoginEditDlg::Init() {
    // Set before filling, so a LoadAccounts arriving later refills the combo itself.
    m_bInitDone = true;
    if (m_pPassword) {
        m_pPassword->SetPasswordMode(true);
        // The password is masked and capped at 30 characters.
        m_pPassword->SetMaxChar(30);
    }
    FillAccounts();
}

// This DuiLib reports "windowinit" while the window is created, before its creator hands it the
// accounts: whichever comes second fills the combo.
void FlashLoginEditDlg::FillAccounts() {
    if (!m_pAccounts) return;
    m_pAccounts->RemoveAll();
    // Rows follow the map's order, sorted by user name; the first row is selected and its password
    // shown at once.
    for (const auto& [user, password] : m_accounts) {
        auto* row = new CListLabelElementUI;
        row->SetText(user.c_str());
        m_pAccounts->Add(row);
    }
    if (!m_accounts.empty()) {
        m_pAccounts->SelectItem(0, false);
        ShowPasswordOf(SelectedAccount());
    }
}

void FlashLoginEditDlg::LoadAccounts(const std::wstring& url) {
    m_url = url;
    // Old passwords are wiped before the map is cleared, so a reload leaves no copy behind.
    for (auto& [user, password] : m_accounts) nqx::WipeAll(password);
    m_accounts.clear();
    // The address is handed to the store in the ANSI code page.
    nqx::quicklogin::Store()->ReadAccounts(m_device.Handle(), m_accounts,
                                           nqx::quicklogin::AccountFileName(m_device),
                                           nqx::text::WideToAnsi(url));
    if (m_bInitDone) FillAccounts();
}

void FlashLoginEditDlg::SetTitleSite(const std::wstring& title) {
    m_title = title;
    AppendToTitle(m_pTitle, title);
}

void FlashLoginEditDlg::ShowPasswordHint(const wchar_t* text) {
    if (!m_pHintPwd) return;
    m_pHintPwd->SetText(text);
    m_pHintPwd->SetVisible(true);
}

std::wstring FlashLoginEditDlg::SelectedAccount() const {
    if (!m_pAccounts) return {};
    // Empty when the current selection has no row, as in an empty combo.
    CControlUI* row = m_pAccounts->GetItemAt(m_pAccounts->GetCurSel());
    return row ? std::wstring(row->GetText().GetData()) : std::wstring();
}

void FlashLoginEditDlg::ShowPasswordOf(const std::wstring& user) {
    auto it = m_accounts.find(user);
    // An unknown user, or a missing edit, leaves the password field as it was.
    if (it != m_accounts.end() && m_pPassword) m_pPassword->SetText(it->second.c_str());
}

bool FlashLoginEditDlg::OnPasswordChanged(void* notification) {
    auto* msg = static_cast<TNotifyUI*>(notification);
    // Any typing hides the hint, so an error shown after a failed save goes away once the user
    // edits.
    if (msg && msg->sType == DUI_MSGTYPE_TEXTCHANGED && m_pHintPwd) m_pHintPwd->SetVisible(false);
    return true;
}

bool FlashLoginEditDlg::OnAccountSelect(void* notification) {
    auto* msg = static_cast<TNotifyUI*>(notification);
    if (msg && msg->sType == DUI_MSGTYPE_ITEMSELECT) ShowPasswordOf(SelectedAccount());
    return true;
}

bool FlashLoginEditDlg::OnClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    const CControlUI* sender = static_cast<TNotifyUI*>(notification)->pSender;
    const CDuiString name = sender ? sender->GetName() : CDuiString();
    if (name == L"btn_close" || name == L"btn_cancel") {
        Close(1);
    } else if (name == L"btn_showPWD") {
        if (!m_pPassword) return true;
        // Flips masking. When the password was masked it is now shown and the button takes the
        // hide image, and the other way round.
        const bool masked = m_pPassword->IsPasswordMode();
        m_pPassword->SetPasswordMode(!masked);
        const_cast<CControlUI*>(sender)->SetAttribute(
            L"bkimage", masked ? L"AppSkin_hidepassword.png" : L"AppSkin_showpassword.png");
    } else if (name == L"btn_save") {
        std::wstring password = m_pPassword ? std::wstring(m_pPassword->GetText().GetData()) : std::wstring();
        // An empty password is not saved; the skin's hint comes back instead.
        if (password.empty()) {
            ShowPasswordHint(m_emptyPasswordHint.c_str());
            return true;
        }
        // The account file holds GBK only: a password without that form would be saved as empty.
        if (LacksGbkForm(password)) {
            nqx::WipeAll(password);
            ShowPasswordHint(kHintPasswordChars);
            return true;
        }
        std::string narrowPassword = WStringToString(password);
        // The selected account's password is replaced under the same site address; both plaintext
        // copies are wiped whether or not the store took it.
        const bool saved = nqx::quicklogin::Store()->UpdateAccount(
            m_device.Handle(), nqx::quicklogin::AccountFileName(m_device), WStringToString(m_url),
            WStringToString(SelectedAccount()), narrowPassword);
        nqx::WipeAll(narrowPassword);
        nqx::WipeAll(password);
        // On failure the dialog stays open with the hint, so the user can retry or cancel.
        if (!saved) {
            ShowPasswordHint(kHintNotSaved);
            return true;
        }
        Close(1);
    } else if (name == L"btn_del") {
        int result = -1;
        {
            // The confirmation lives in its own scope, so it is destroyed before its answer is
            // read and before this dialog closes.
            FlashLoginDelDlg confirm;
            confirm.CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
            // When only one row is left, deleting it also removes the site, and the text warns of
            // that.
            if (m_pAccounts && m_pAccounts->GetCount() == 1) {
                confirm.SetMessage(L"仅有一个账号，如果删除账号，将会连同站点一起删除！", L"是否删除？");
            } else {
                confirm.SetMessage(L"是否删除该账号？", L"");
            }
            confirm.SetTitleSite(m_title);
            confirm.SetPageUrl(m_url);
            confirm.SetResultTarget(&result);
            confirm.CenterWindow();
            confirm.ShowModal();
        }
        // Only a delete click removes the selected account; the edit dialog closes either way.
        if (result == 1) {
            nqx::quicklogin::Store()->DeleteAccount(
                m_device.Handle(), nqx::quicklogin::AccountFileName(m_device), WStringToString(m_url),
                WStringToString(SelectedAccount()));
        }
        Close(1);
    }
    return true;
}

// ---- FlashLoginDelDlg ---------------------------------------------------------------------------

LPCTSTR FlashLoginDelDlg::GetWindowClassName() const {
    return L"PopupMsg_FlashLoginDelDlg";
}
CDuiString FlashLoginDelDlg::GetSkinFolder() {
    return popups::kClientSkinFolder;
}
CDuiString FlashLoginDelDlg::GetSkinFile() {
    return L"AppSkin_DelWnd.xml";
}

void FlashLoginDelDlg::InitWindow() {
    EnableShadowWin(10, true);
    m_pTitle = m_PaintManager.FindControl(L"l_title");
    m_pRow1 = m_PaintManager.FindControl(L"l_row1Info");
    m_pRow2 = m_PaintManager.FindControl(L"l_row2Info");
    auto click = MakeDelegate(this, &FlashLoginDelDlg::OnClick);
    for (const wchar_t* name : {L"btn_cancel", L"btn_delete", L"btn_close"})
        popups::WireButton(m_PaintManager, name, click);
}

void FlashLoginDelDlg::SetMessage(const std::wstring& first, const std::wstring& second) {
    if (!m_pRow1 || !m_pRow2) return;
    m_pRow1->SetText(first.c_str());
    m_pRow2->SetText(second.c_str());
}

void FlashLoginDelDlg::SetTitleSite(const std::wstring& title) {
    m_title = title;
    AppendToTitle(m_pTitle, title);
}

bool FlashLoginDelDlg::OnClick(void* notification) {
    if (!popups::IsClick(notification)) return true;
    const CControlUI* sender = static_cast<TNotifyUI*>(notification)->pSender;
    const CDuiString name = sender ? sender->GetName() : CDuiString();
    // Every wired button other than btn_delete answers -1, and the answer is written only when a
    // target was given.
    if (m_pResult) *m_pResult = name == L"btn_delete" ? 1 : -1;
    Close(1);
    return true;
}

void EditSiteAccounts(DeviceContext& device, HWND owner, const std::wstring& siteUrl,
                      const std::wstring& siteTitle) {
    // The window is created first, so its controls exist when the accounts and title are set;
    // ShowModal returns once it closes.
    FlashLoginEditDlg dialog(device);
    dialog.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
    dialog.LoadAccounts(siteUrl);
    dialog.SetTitleSite(siteTitle);
    dialog.CenterWindow();
    dialog.ShowModal();
}

bool DeleteSiteAfterQuestion(DeviceContext& device, HWND owner, const std::wstring& siteUrl,
                             const std::wstring& siteTitle) {
    int result = -1;
    {
        // Destroyed at the end of the scope, before the site is removed.
        FlashLoginDelDlg confirm;
        confirm.CreateWnd(owner, WND_POS_NONE, APP_MODULE_POPUP);
        confirm.SetMessage(L"将删除网站中所有账号信息", L"是否删除？");
        confirm.SetTitleSite(siteTitle);
        confirm.SetPageUrl(siteUrl);
        confirm.SetResultTarget(&result);
        confirm.CenterWindow();
        confirm.ShowModal();
    }
    // Any answer but delete leaves the site untouched and reports false.
    if (result != 1) return false;
    nqx::quicklogin::Store()->DeleteWebSite(nqx::quicklogin::AccountFileName(device),
                                            nqx::text::WideToAnsi(siteUrl));
    return true;
}
