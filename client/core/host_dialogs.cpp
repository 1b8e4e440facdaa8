/*
 * Implements the page hosts' own members on top of HostDialog, together with the key routing their
 * PreTranslateMessage uses: IsKeyInSkin selects key messages typed into the skin or one of its
 * child fields, and PageKeyOf then delivers, drops or turns each into the page's cancel. Each
 * host's setters reach its hosted window through m_pWnd or find skin controls by name, and do
 * nothing until OnInitDialog has made that window. Activation and quick login also publish
 * process-wide pointers for code outside the page.
 */
#include "host_dialogs.h"

#include <imm.h>

#include "resource.h"

RegCallBack* g_pActiveCallBack = nullptr;
HostedWindow* g_pFlashLoginWnd = nullptr;

bool IsKeyInSkin(const MSG& msg, HWND skin) {
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR;
    return key && skin && msg.hwnd && (msg.hwnd == skin || ::IsChild(skin, msg.hwnd));
}

PageKey PageKeyOf(const MSG& msg, HWND skin) {
    // WM_CHAR carries the character: Esc is 27 and Enter 13 there, as their virtual keys.
    switch (msg.wParam) {
        case VK_ESCAPE:
            // Only Esc's key-down cancels; its key-up and its WM_CHAR copy are dropped, so one
            // press cancels once.
            return msg.message == WM_KEYDOWN ? PageKey::kCancel : PageKey::kDrop;
        case VK_RETURN:
            // Enter is delivered only when typed into a child field of the skin; typed on the skin
            // window itself it is dropped.
            return msg.hwnd != skin ? PageKey::kDeliver : PageKey::kDrop;
        default:
            return PageKey::kDeliver;
    }
}

CDialog_ActiveDlg::CDialog_ActiveDlg(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_ACTIVE, IDC_HOST_ACTIVE, std::move(maker)) {}

void CDialog_ActiveDlg::SetCallBack(RegCallBack* callBack) {
    HostDialog::SetCallBack(callBack);
    g_pActiveCallBack = callBack;
}

void CDialog_ActiveDlg::EnableActiveButton() {
    if (DuiLib::CControlUI* button = Find(L"btn_active")) {
        button->SetEnabled(true);
        button->SetBkImage(L"AppSkin_activeBtn.png");
    }
}

CDialog_BindDlg::CDialog_BindDlg(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_BIND, IDC_HOST_BIND, std::move(maker)) {}

void CDialog_BindDlg::SetAccountTips(const std::wstring& text) {
    if (DuiLib::CControlUI* tips = Find(L"Text_AccountTips")) tips->SetText(text.c_str());
}

Dialog_BindDlgStep2::Dialog_BindDlgStep2(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_BIND_STEP2, IDC_HOST_BIND_STEP2, std::move(maker)) {}

void Dialog_BindDlgStep2::SetAccount(const std::wstring& account) {
    if (m_pWnd) m_pWnd->SetAccount(std::wstring(account));
}

void Dialog_BindDlgStep2::RestartCountdown() {
    if (!m_pWnd) return;
    m_pWnd->StartCountdown();
    // A restarted countdown starts from empty code fields and info line, with Next usable again.
    for (const wchar_t* name : {L"edit_TelCode", L"edit_imageCode", L"l_info"})
        if (DuiLib::CControlUI* control = Find(name)) control->SetText(L"");
    if (DuiLib::CControlUI* next = Find(L"btn_Next")) next->SetEnabled(true);
}

CDialog_flashLogin::CDialog_flashLogin(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_FLASH_LOGIN, IDC_HOST_FLASH_LOGIN, std::move(maker)) {}

CDialog_flashLogin::~CDialog_flashLogin() {
    // Cleared only while it still points at this host's window, so a window another host published
    // since is kept.
    if (g_pFlashLoginWnd == m_pWnd.get()) g_pFlashLoginWnd = nullptr;
}

void CDialog_flashLogin::OnHosted(HWND) {
    g_pFlashLoginWnd = m_pWnd.get();
}

void CDialog_flashLogin::HideHint() {
    if (m_pWnd) m_pWnd->HideHint();
}

void CDialog_flashLogin::RefreshSites() {
    if (m_pWnd) m_pWnd->BuildMySiteList();
}

CDialog_PwdDlg::CDialog_PwdDlg(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_PWD, IDC_HOST_PWD, std::move(maker)) {}

void CDialog_PwdDlg::SetPrompt(const std::wstring& prompt, bool newPassword) {
    if (m_pWnd) m_pWnd->SetPrompt(std::wstring(prompt), newPassword);
}

void CDialog_PwdDlg::SetPromptReason(const std::wstring& reason) {
    if (m_pWnd) m_pWnd->SetPromptReason(reason);
}

Dialog_Reset_Device::Dialog_Reset_Device(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_RESET_DEVICE, IDC_HOST_RESET_DEVICE, std::move(maker)) {}

void Dialog_Reset_Device::OnHosted(HWND placeholder) {
    // The placeholder is the handle the skin was built into, so a null input context leaves the
    // page without an input method.
    if (placeholder) ::ImmAssociateContext(placeholder, nullptr);
}

void Dialog_Reset_Device::StopCountdown() {
    if (m_pWnd) m_pWnd->StopCountdown();
}

Dialog_UserFeedup::Dialog_UserFeedup(HostedWindowMaker maker)
    : HostDialog(IDD_HOST_FEEDBACK, IDC_HOST_FEEDBACK, std::move(maker)) {}

void Dialog_UserFeedup::Refresh() {
    if (!m_pWnd) return;
    if (DuiLib::CControlUI* hint = Find(L"l_HintInfo")) hint->SetText(L"");
    m_pWnd->RefreshList();
}
