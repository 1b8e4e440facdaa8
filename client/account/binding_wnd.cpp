/*
 * Runs the binding login page. The account, password and, after three failed attempts, a picture
 * code go to the callback's LoginForBind on the token's sequence. kLoginTips maps each login
 * result to its text and to the tip label that shows it, found by control name. Each tip is
 * cleared when its edit changes and all tips are cleared when a new attempt starts. The page also
 * opens the fast-register and forgot-password windows modally. m_signUp holds the open sign-up
 * window, so PageLeft can withdraw it while ShowModal is still running.
 */
#include "binding_wnd.h"

#include <memory>

#include "account_kit.h"
#include "forget_pwd_wnd.h"
#include "popups/popup_controls.h"
#include "fast_register_wnd.h"
#include "reg_call_back.h"

using namespace DuiLib;
using namespace account;

namespace {

// These control names serve both as Find's names and as the label column of kLoginTips.
constexpr wchar_t kAccountTips[] = L"Text_AccountTips";
constexpr wchar_t kPwdTips[] = L"L_PWD_TIPS";
constexpr wchar_t kInternetTips[] = L"L_INTERNET_TIPS";
constexpr wchar_t kPictureTips[] = L"l_checkCode";
constexpr wchar_t kIllegalText[] = L"您输入的内容包含非法字符，请重新输入";

struct LoginTipRow {
    int result;
    const wchar_t* label;
    const wchar_t* text;
};
// Results without a row (such as 11, 15, 16 and 18) fall through to the generic box in OnLogin's
// reply.
constexpr LoginTipRow kLoginTips[] = {
    {3, kAccountTips, L"请输入账号"},
    {4, kPwdTips, L"请输入密码"},
    {5, kAccountTips, L"账户不存在，请核对后重新登录"},
    {6, kInternetTips, L"请将计算机连接互联网"},
    {7, kAccountTips, L"请输入正确的手机号或邮箱"},
    {8, kPwdTips, L"账户名或密码错误"},
    {9, kPwdTips, L"云端登陆失败"},
    {10, kAccountTips, L"该用户未激活"},
    {12, kAccountTips, L"云端该账户没有登陆权限"},
    {13, kAccountTips, L"云端该账户已锁定"},
    {14, kAccountTips, L"云端该账户已禁用"},
    {17, kPictureTips, L"验证码错误"},
    {19, kPictureTips, L"请输入验证码"},
    {20, kPictureTips, L"发送验证码失败"},
};

struct LoginJob {
    std::wstring account, password, picture, path;
    uint32_t failures = 0;
    bool pictureShown = false;
    ~LoginJob() { Wipe(password); }
};

}  // namespace

UIBindingWnd::UIBindingWnd(DeviceContext& device) : AccountWindow(device), m_device(device) {}

LPCTSTR UIBindingWnd::GetWindowClassName() const {
    return L"UIBindingWnd";
}
CDuiString UIBindingWnd::GetSkinFile() {
    return L"AppSkin_BindWnd.xml";
}

void UIBindingWnd::InitWindow() {
    m_pAccount = Hook(m_PaintManager, L"edit_account", MakeDelegate(this, &UIBindingWnd::OnAccountEdit));
    m_pPassword = Hook(m_PaintManager, L"edit_pwd", MakeDelegate(this, &UIBindingWnd::OnPasswordEdit));
    m_pPictureCode =
        Hook(m_PaintManager, L"edit_checkCode", MakeDelegate(this, &UIBindingWnd::OnPictureEdit));
    m_pPicture = Hook(m_PaintManager, L"btn_checkCode", MakeDelegate(this, &UIBindingWnd::OnNewPicture));
    m_pNext = Hook(m_PaintManager, L"btn_nextDefault", MakeDelegate(this, &UIBindingWnd::OnLogin));
    m_pFastReg = Hook(m_PaintManager, L"btn_fastReg", MakeDelegate(this, &UIBindingWnd::OnFastRegister));
    m_pForgetPwd = Hook(m_PaintManager, L"btn_fogetPWD", MakeDelegate(this, &UIBindingWnd::OnForgetPassword));
    m_pAccountTips = Find(m_PaintManager, kAccountTips);
    m_pPwdTips = Find(m_PaintManager, kPwdTips);
    m_pInternetTips = Find(m_PaintManager, kInternetTips);
    m_pPictureTips = Find(m_PaintManager, kPictureTips);
}

void UIBindingWnd::Init() {
    // The picture pair is hidden only when all four controls were found.
    if (m_pFastReg && m_pForgetPwd && m_pPictureCode && m_pPicture) {
        m_pPictureCode->SetVisible(false);
        m_pPicture->SetVisible(false);
    }
    for (CControlUI* edit : {m_pPictureCode, m_pPassword, m_pAccount})
        if (CEditUI* e = AsEdit(edit)) e->DisableChinese(true);
}

void UIBindingWnd::ResetInput() {
    SetEnabled(m_pNext, true);
    for (CControlUI* edit : {m_pAccount, m_pPictureCode, m_pPassword}) SetText(edit, L"");
    SetVisible(m_pPictureCode, false);
    SetVisible(m_pPicture, false);
    for (CControlUI* tip : {m_pPwdTips, m_pPictureTips, m_pAccountTips, m_pInternetTips}) SetText(tip, L"");
    if (m_pFastReg) m_pFastReg->SetFocus();
}

void UIBindingWnd::PageLeft() {
    // The slot is null unless a sign-up window's ShowModal is running.
    if (UIFastRegister* signUp = *m_signUp) signUp->Withdraw();
}

void UIBindingWnd::SetAccountTips(const std::wstring& text) {
    SetText(m_pAccountTips, text);
}

std::wstring UIBindingWnd::LoginTip(int result, bool pictureTyped, const wchar_t** label) {
    for (const LoginTipRow& row : kLoginTips) {
        if (row.result != result) continue;
        // A wrong picture code (17) gets no tip while the picture box is still empty, e.g. the
        // first time the picture appears.
        if (result == 17 && !pictureTyped) return {};
        if (label) *label = row.label;
        return row.text;
    }
    return {};
}

bool UIBindingWnd::OnAccountEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pAccountTips, L"");
    // Gives false only for a Return notification and true for every other.
    return static_cast<TNotifyUI*>(n)->sType != DUI_MSGTYPE_RETURN;
}

bool UIBindingWnd::OnPasswordEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pPwdTips, L"");
    return true;
}

bool UIBindingWnd::OnPictureEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pPictureTips, L"");
    return static_cast<TNotifyUI*>(n)->sType != DUI_MSGTYPE_RETURN;
}

void UIBindingWnd::ShowPicture(const std::wstring& path) {
    SetVisible(m_pPictureCode, true);
    SetVisible(m_pPicture, true);
    if (m_pPicture && !path.empty()) m_pPicture->SetBkImage(path.c_str());
}

bool UIBindingWnd::OnLogin(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    std::wstring password = TextOf(m_pPassword);
    // A password that is not ASCII is rejected before any work: the copy is wiped and the field
    // cleared.
    if (!m_pCallBack->IsAsciiString(password)) {
        Wipe(password);
        SetText(m_pPwdTips, kIllegalText);
        SetText(m_pPassword, L"");
        return true;
    }
    SetEnabled(m_pNext, false);
    auto job = std::make_shared<LoginJob>();
    job->account = TextOf(m_pAccount);
    job->password = std::move(password);
    job->picture = TextOf(m_pPictureCode);
    // Tells the call whether the picture code was on screen when the attempt started.
    job->pictureShown = IsVisible(m_pPicture);
    for (CControlUI* tip : {m_pInternetTips, m_pPwdTips, m_pAccountTips, m_pPictureTips}) SetText(tip, L"");
    RegCallBack* callBack = m_pCallBack;
    RunWorker(
        Tasks(),
        [job, callBack](int* result) {
            callBack->LoginForBind(job->account, job->password, job->picture, &job->path, &job->failures,
                                   job->pictureShown, result);
            Wipe(job->password);
        },
        [this, job](int result) {
            if (job->failures >= 3) ShowPicture(job->path);
            const wchar_t* label = nullptr;
            // The picture box is read when the reply runs, so its current text decides whether a
            // 17 gets a tip.
            const std::wstring tip = LoginTip(result, !TextOf(m_pPictureCode).empty(), &label);
            // A label exists only when LoginTip found a row, so a 17 with an empty picture box
            // shows neither a tip nor the box.
            if (label) SetText(Find(m_PaintManager, label), tip);
            // 0: led on to the code step, or the main window told the user itself.
            else if (result != 0 && !(result == 17 && TextOf(m_pPictureCode).empty()))
                ShowUnlistedAnswer(GetHWND(), result);
            SetEnabled(m_pNext, true);
        });
    return true;
}

bool UIBindingWnd::OnNewPicture(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    FetchBindPicture(Tasks(), m_pCallBack, m_pPicture, false);
    return true;
}

bool UIBindingWnd::OnFastRegister(void* n) {
    if (!popups::IsClick(n)) return true;
    auto window = std::make_unique<UIFastRegister>(m_device);
    window->m_pCallBack = m_pCallBack;
    window->CreateWnd(GetHWND(), WND_POS_NONE, APP_MODULE_POPUP);
    window->CenterWindow();
    // A local copy of the shared slot keeps it alive, so it can still be reset after ShowModal
    // returns even if this window is gone by then.
    const std::shared_ptr<UIFastRegister*> running = m_signUp;
    *running = window.get();
    window->ShowModal();
    *running = nullptr;
    return true;
}

bool UIBindingWnd::OnForgetPassword(void* n) {
    if (!popups::IsClick(n)) return true;
    auto window = std::make_unique<UIForgetPwd>();
    window->CreateWnd(GetHWND(), WND_POS_NONE, APP_MODULE_POPUP);
    // The callback is set through a static, after the window is created and before it is shown.
    UIForgetPwd::SetCallBack(m_pCallBack);
    window->CenterWindow();
    window->ShowModal();
    return true;
}
