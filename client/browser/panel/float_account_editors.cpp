/*
 * The side panel's two account popups, built on the shared FloatAccountEditor. The base wires the
 * controls and routes button and text notifications to Save and OnTextChanged, which each window
 * defines. FloatAddWnd saves a new user name and password through the panel link. FloatEditWnd
 * loads the password saved for one account under the matched site's URL, writes a changed password
 * back through the store, then sends a fill command. Both windows check the texts before saving:
 * not empty and convertible by WStringToString; each problem shows its own hint.
 */
#include "float_account_editors.h"

#include <map>

#include "panel_controls.h"
#include "panel_link.h"
#include "site_store.h"
#include "site_text.h"
#include "text/code_page.h"

using namespace DuiLib;

namespace {

// Applied in SetUpPasswordField.
constexpr UINT kPasswordMaxChars = 30;
constexpr wchar_t kEyeOpen[] = L"AppSkin_EyeOpen.png";
constexpr wchar_t kEyeClose[] = L"AppSkin_EyeClose.png";

// A text the account file cannot hold: something went in and nothing came out of the conversion.
bool HasNoGbkForm(const std::wstring& text) {
    // Empty text passes here; each Save checks for emptiness on its own.
    return !text.empty() && WStringToString(text).empty();
}

// GetInterface gives null for a control that is not an edit, so the pointer stays null rather than
// pointing at the wrong type.
CEditUI* EditOf(CControlUI* control) {
    return control ? static_cast<CEditUI*>(control->GetInterface(L"Edit")) : nullptr;
}

}  // namespace

// Empty input returns at once, without calling the converter.
std::string WStringToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    return nqx::text::WideToAnsi(text);
}

FloatAccountEditor::FloatAccountEditor(PanelLink& link) : m_link(link) {}

CDuiString FloatAccountEditor::GetSkinFolder() {
    return panel::kSkinFolder;
}

void FloatAccountEditor::InitWindow() {
    EnableShadowWin(10, true);
    m_pTitle = panel::Find(m_PaintManager, L"l_title", false);
    m_pHintPwd = panel::Find(m_PaintManager, L"l_hintPwd", false);
    m_pHintSave = panel::Find(m_PaintManager, L"l_hintSave", false);
    auto onText = MakeDelegate(this, &FloatAccountEditor::OnText);
    // The account edit's name comes from AccountEditName; the password edit is always
    // edit_password.
    m_pAccount = EditOf(panel::Wire(m_PaintManager, AccountEditName(), onText));
    m_pPassword = EditOf(panel::Wire(m_PaintManager, L"edit_password", onText));
    auto onButton = MakeDelegate(this, &FloatAccountEditor::OnButton);
    for (const wchar_t* name : {L"btn_close", L"btn_cancel", L"btn_save"})
        panel::Wire(m_PaintManager, name, onButton);
    // The show-password button is kept so that its eye image can follow the mask state.
    m_pShowPwd = panel::Wire(m_PaintManager, L"btn_showPWD", onButton);
}

void FloatAccountEditor::SetTitleSite(const std::wstring& site) {
    m_site = site;
    // Appends a dash and the site to whatever title the skin set; a second call appends again.
    if (m_pTitle) panel::SetText(m_pTitle, panel::TextOf(m_pTitle) + L"-" + site);
}

void FloatAccountEditor::ShowHint(CControlUI* hint, const wchar_t* text) {
    if (!hint) return;
    hint->SetText(text);
    hint->SetVisible(true);
}

// Callers check m_pPassword first; this dereferences it.
void FloatAccountEditor::SetUpPasswordField() {
    m_pPassword->SetPasswordMode(true);
    m_pPassword->SetMaxChar(kPasswordMaxChars);
}

bool FloatAccountEditor::OnButton(void* argument) {
    const TNotifyUI* msg = panel::NotificationOf(argument, DUI_MSGTYPE_CLICK);
    if (!msg) return true;
    const std::wstring name = panel::NameOf(*msg);
    if (name == L"btn_close" || name == L"btn_cancel") {
        Close();
    } else if (name == L"btn_save") {
        Save();
    } else if (name == L"btn_showPWD" && m_pPassword) {
        // masked is read before the toggle: unmasking shows the open eye, masking shows the closed
        // one.
        const bool masked = m_pPassword->IsPasswordMode();
        m_pPassword->SetPasswordMode(!masked);
        if (m_pShowPwd) m_pShowPwd->SetAttribute(L"bkimage", masked ? kEyeOpen : kEyeClose);
    }
    return true;
}

bool FloatAccountEditor::OnText(void* argument) {
    const auto* msg = static_cast<const TNotifyUI*>(argument);
    if (!msg) return true;
    if (msg->sType == DUI_MSGTYPE_TEXTCHANGED) {
        OnTextChanged(panel::NameOf(*msg));
        // Any typing hides the save-failure hint.
        panel::SetVisible(m_pHintSave, false);
    } else if (msg->sType == DUI_MSGTYPE_RETURN && SavesOnReturn()) {
        Save();
    }
    return true;
}

// ---- FloatAddWnd ------------------------------------------------------------------------------

FloatAddWnd::FloatAddWnd(PanelLink& link) : FloatAccountEditor(link) {}

LPCTSTR FloatAddWnd::GetWindowClassName() const {
    return L"FloatFillWnd";
}
CDuiString FloatAddWnd::GetSkinFile() {
    return L"AppSkin_FloatAddWnd.xml";
}

void FloatAddWnd::InitWindow() {
    FloatAccountEditor::InitWindow();
    m_pHintAccount = panel::Find(m_PaintManager, L"l_hintAccount", false);
}

void FloatAddWnd::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_FloatAddWnd");
    if (m_pPassword) SetUpPasswordField();
}

void FloatAddWnd::OnTextChanged(const std::wstring& sender) {
    if (sender == L"edit_account") panel::SetVisible(m_pHintAccount, false);
    if (sender == L"edit_password") panel::SetVisible(m_pHintPwd, false);
}

void FloatAddWnd::Save() {
    const std::wstring account = panel::TextOf(m_pAccount);
    const std::wstring password = panel::TextOf(m_pPassword);
    // Both empty-field hints are shown before returning, so the user sees every missing field at
    // once; the conversion checks run only when both are filled.
    if (account.empty()) ShowHint(m_pHintAccount, kHintNoAccount);
    if (password.empty()) ShowHint(m_pHintPwd, kHintNoPassword);
    if (account.empty() || password.empty()) return;
    const bool badAccount = HasNoGbkForm(account);
    const bool badPassword = HasNoGbkForm(password);
    if (badAccount) ShowHint(m_pHintAccount, kHintAccountChars);
    if (badPassword) ShowHint(m_pHintPwd, kHintPasswordChars);
    if (badAccount || badPassword) return;
    // A user name already saved for the site takes the new password (the store changes the
    // account in place).
    if (!m_link.SaveAccount(account, password)) {
        ShowHint(m_pHintSave, kHintSaveFailed);
        return;
    }
    // Only a successful save closes the window; after a failure it stays open with the fields
    // intact.
    Close();
}

// ---- FloatEditWnd -----------------------------------------------------------------------------

FloatEditWnd::FloatEditWnd(PanelLink& link) : FloatAccountEditor(link) {}

LPCTSTR FloatEditWnd::GetWindowClassName() const {
    return L"FloatEditWnd";
}
CDuiString FloatEditWnd::GetSkinFile() {
    return L"AppSkin_FloatEditWnd.xml";
}

void FloatEditWnd::Init() {
    ::SetWindowTextW(m_hWnd, L"AppSkin_EditWnd");
    // Without a password edit the window neither masks nor fills.
    if (!m_pPassword) return;
    SetUpPasswordField();
    ShowLoaded();
}

// The skin may be built (and Init run) before or after the account is loaded.
void FloatEditWnd::ShowLoaded() {
    // The account edit is disabled, so only the password can change.
    if (!m_pPassword) return;
    if (m_pAccount) {
        m_pAccount->SetText(m_account.c_str());
        m_pAccount->SetEnabled(false);
    }
    m_pPassword->SetText(m_password.c_str());
    panel::SetVisible(m_pHintPwd, false);
}

void FloatEditWnd::OnTextChanged(const std::wstring&) {
    panel::SetVisible(m_pHintPwd, false);
}

// The account was saved under the matched site's URL, so that URL (not the page's address, which
// may lie elsewhere on the site) finds it again.
void FloatEditWnd::LoadAccount(const std::wstring& siteUrl, const std::wstring& account) {
    // The earlier password is cleared first, so a failed lookup shows an empty password.
    m_url = siteUrl;
    m_account = account;
    m_password.clear();
    const std::string file = m_link.AccountFile();
    // With no account file (no token), the account is shown with an empty password.
    if (file.empty()) {
        if (IsInit()) ShowLoaded();
        return;
    }
    std::map<std::wstring, std::wstring> accounts;
    // The file name gets a leading backslash; the site URL is converted with WStringToString
    // before the lookup.
    m_link.Store().ReadAccounts(m_link.Device(), accounts, "\\" + file, WStringToString(m_url));
    if (auto it = accounts.find(account); it != accounts.end()) m_password = it->second;
    // ShowLoaded runs here only after the skin is built; before that, Init shows the values.
    if (IsInit()) ShowLoaded();
}

// The account edit is disabled, so its text is the loaded account; only the password is checked.
void FloatEditWnd::Save() {
    const std::wstring account = panel::TextOf(m_pAccount);
    const std::wstring password = panel::TextOf(m_pPassword);
    if (password.empty()) {
        ShowHint(m_pHintPwd, kHintNoPassword);
        return;
    }
    if (HasNoGbkForm(password)) {
        ShowHint(m_pHintPwd, kHintPasswordChars);
        return;
    }
    const std::string file = m_link.AccountFile();
    // An empty account file name counts as a failed save and shows the failure hint.
    const bool saved =
        !file.empty() && m_link.Store().UpdateAccount(m_link.Device(), "\\" + file, WStringToString(m_url),
                                                      WStringToString(account), WStringToString(password));
    if (!saved) {
        ShowHint(m_pHintSave, kHintSaveFailed);
        return;
    }
    // The result of the fill command does not stop the window closing.
    m_link.SendFillCommand(account);
    Close();
}
