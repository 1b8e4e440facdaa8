/*
 * Drives a two-step password reset popup: step one sends a verification code to an account and
 * checks it, and step two takes a new password twice and submits it. Every network call goes
 * through the RegCallBack in the file-level pointer and runs on a worker, and its result code is
 * handed to a lambda that maps it to a message through one of three code tables. The current step
 * is tracked only by control visibility, which ShowStep2 and BackToStep1 swap. A shared atomic
 * stop flag cancels the resend countdown when the window closes, the step changes or a new code is
 * sent.
 */
#include "forget_pwd_wnd.h"

#include "account_kit.h"
#include "popups/popup_controls.h"
#include "popups/ui_yes_or_no_wnd.h"
#include "reg_call_back.h"

using namespace DuiLib;
using namespace account;

// Shared by every instance; while it is null, OnNext and OnConfig do nothing, and OnSend
// re-enables the send button and returns.
RegCallBack* g_pForgetPwdCallBack = nullptr;

namespace {

// Each row pairs a result code from the send-code call with the info label that shows it and its
// message; codes 150 and 154 share one text.
constexpr TextRow kSendTexts[] = {
    {150, L"l_info1", L"请输入正确的邮箱或手机号"},
    {154, L"l_info1", L"请输入正确的邮箱或手机号"},
    {151, L"l_info2", L"请输入正确的账户信息"},
    {152, L"l_info1", L"该手机号已注册"},
    {153, L"l_info1", L"该邮箱号已注册"},
    {155, L"l_info2", L"校验码已发送"},
    {156, L"l_info2", L"发送校验码失败"},
    {157, L"l_info1", L"该账号没有注册"},
    {158, L"l_info2", L"请连接网络"},
};

// Codes from the captcha check; 50 is absent because OnNext treats it as success and switches to
// step two.
constexpr TextRow kCheckTexts[] = {
    {51, L"l_info1", L"账户不能为空"},
    {52, L"l_info2", L"校验码不能为空"},
    {53, L"l_info1", L"请填写正确的邮箱或手机号"},
    {54, L"l_info2", L"网络错误"},
    {59, L"l_info2", L"校验码错误，请重新输入"},
};

// Codes from the reset call; OnResetAnswer handles 50 and 59 itself before this table is
// consulted.
constexpr TextRow kResetTexts[] = {
    {55, L"l_info1", L"密码不能为空"},     {56, L"l_info1", L"请输入6～20个字符，区分大小写"},
    {57, L"l_info2", L"确认密码不能为空"}, {58, L"l_info2", L"输入密码与确认密码不一致"},
    {60, L"l_info2", L"网络连接失败"},     {61, L"l_info2", L"重置密码失败"},
};

}  // namespace

UIForgetPwd::UIForgetPwd() : m_stop(std::make_shared<std::atomic<bool>>(false)) {}

UIForgetPwd::~UIForgetPwd() {
    // Setting the flag tells whoever holds it, such as a running resend countdown, to stop;
    // because the flag lives in a shared_ptr, a copy held elsewhere outlives the window.
    m_stop->store(true);
}

void UIForgetPwd::SetCallBack(RegCallBack* callBack) {
    g_pForgetPwdCallBack = callBack;
}

LPCTSTR UIForgetPwd::GetWindowClassName() const {
    return L"PopupMsg_UIForgetPwd";
}
CDuiString UIForgetPwd::GetSkinFile() {
    return L"AppSkin_ResetPassword.xml";
}

void UIForgetPwd::InitWindow() {
    EnableShadowWin(5, true);
    // The account and new-password edits share OnFirstRowEdit because both sit on the row whose
    // errors go to l_info1.
    m_pAccount = Hook(m_PaintManager, L"edit_userAcount", MakeDelegate(this, &UIForgetPwd::OnFirstRowEdit));
    m_pCode = Hook(m_PaintManager, L"edit_checkcode", MakeDelegate(this, &UIForgetPwd::OnCodeEdit));
    m_pSend = Hook(m_PaintManager, L"btn_send_checkcode", MakeDelegate(this, &UIForgetPwd::OnSend));
    m_pNext = Hook(m_PaintManager, L"btn_next", MakeDelegate(this, &UIForgetPwd::OnNext));
    m_pPassword = Hook(m_PaintManager, L"edit_inputPwd", MakeDelegate(this, &UIForgetPwd::OnFirstRowEdit));
    m_pRepeat = Hook(m_PaintManager, L"edit_configPwd", MakeDelegate(this, &UIForgetPwd::OnRepeatEdit));
    m_pConfig = Hook(m_PaintManager, L"btn_config", MakeDelegate(this, &UIForgetPwd::OnConfig));
    Hook(m_PaintManager, L"btn_close", MakeDelegate(this, &UIForgetPwd::OnClose));
    m_pFirstImage = Find(m_PaintManager, L"l_firstImage");
    m_pSecondImage = Find(m_PaintManager, L"l_secondImage");
    m_pInfo1 = Find(m_PaintManager, L"l_info1");
    m_pInfo2 = Find(m_PaintManager, L"l_info2");
}

void UIForgetPwd::Init() {
    if (!m_pRepeat || !m_pPassword) return;
    for (CControlUI* c : {m_pPassword, m_pRepeat, m_pConfig}) SetVisible(c, false);
    for (CControlUI* edit : {m_pPassword, m_pRepeat, m_pCode, m_pAccount})
        if (CEditUI* e = AsEdit(edit)) e->DisableChinese(true);
}

const wchar_t* UIForgetPwd::SendText(int result, const wchar_t** label) {
    return Lookup(kSendTexts, result, label);
}
const wchar_t* UIForgetPwd::CheckText(int result, const wchar_t** label) {
    return Lookup(kCheckTexts, result, label);
}
const wchar_t* UIForgetPwd::ResetText(int result, const wchar_t** label) {
    return Lookup(kResetTexts, result, label);
}

// Step two is recognised only by the confirm button being visible.
bool UIForgetPwd::InStep2() const {
    return IsVisible(m_pConfig);
}

bool UIForgetPwd::OnCodeEdit(void* n) {
    // Filtering and clearing l_info2 only on text changes removes a stale error as soon as the
    // user edits.
    if (!IsTextChanged(n)) return true;
    FilterCheckCode(AsEdit(m_pCode));
    SetText(m_pInfo2, L"");
    return true;
}

bool UIForgetPwd::OnRepeatEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pInfo2, L"");
    return true;
}

bool UIForgetPwd::OnFirstRowEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pInfo1, L"");
    return true;
}

bool UIForgetPwd::OnClose(void* n) {
    if (!popups::IsClick(n)) return true;
    // The countdown is stopped before closing so that it no longer touches the send button.
    m_stop->store(true);
    Close(1);
    return true;
}

bool UIForgetPwd::OnSend(void* n) {
    if (!popups::IsClick(n)) return true;
    const std::wstring account = TextOf(m_pAccount);
    // The button is disabled up front to block repeated clicks, and every early return re-enables
    // it.
    SetEnabled(m_pSend, false);
    if (account.empty()) {
        SetEnabled(m_pSend, true);
        SetText(m_pInfo1, L"账户不能为空");
        return true;
    }
    RegCallBack* callBack = g_pForgetPwdCallBack;
    if (!callBack) {
        SetEnabled(m_pSend, true);
        return true;
    }
    // Cancels a countdown left from an earlier send, then gives the new request a fresh flag so
    // that the old cancellation cannot stop it.
    m_stop->store(true);
    m_stop = std::make_shared<std::atomic<bool>>(false);
    // The worker lambda captures only the callback pointer and a copy of the account; window
    // access stays in the completion lambda.
    RunWorker(
        Tasks(), [callBack, account](int* result) { callBack->SendAccountCaptcha(account, "reset", result); },
        [this](int result) {
            ShowAnswer(GetHWND(), m_PaintManager, &SendText, result);
            // Only 155 (code sent) starts the countdown; any other code re-enables the button at
            // once so the user can retry.
            if (result != 155) {
                SetEnabled(m_pSend, true);
                return;
            }
            StartResendCountdown(CountdownTasks(), m_pSend, m_stop, 500);
        });
    return true;
}

void UIForgetPwd::ShowStep2() {
    m_stop->store(true);
    for (CControlUI* c : {m_pCode, m_pAccount, m_pSend, m_pNext}) SetVisible(c, false);
    for (CControlUI* c : {m_pPassword, m_pRepeat}) {
        SetText(c, L"");
        SetVisible(c, true);
    }
    SetVisible(m_pConfig, true);
    if (m_pSecondImage) m_pSecondImage->SetBkImage(L"AppSkin_config.bmp");
    if (m_pFirstImage) {
        m_pFirstImage->SetBkImage(L"AppSkin_key.png");
        // The key icon is 24 by 12, and BackToStep1 restores the 24 by 24 user icon.
        m_pFirstImage->SetFixedWidth(24);
        m_pFirstImage->SetFixedHeight(12);
    }
}

void UIForgetPwd::BackToStep1() {
    SetText(m_pCode, L"");
    for (CControlUI* c : {m_pCode, m_pAccount, m_pNext, m_pSend}) SetVisible(c, true);
    SetEnabled(m_pSend, true);
    // The button is relabelled for resending because step one is only re-entered after a code was
    // already sent.
    SetText(m_pSend, L"重发校验码");
    for (CControlUI* c : {m_pPassword, m_pRepeat, m_pConfig}) SetVisible(c, false);
    if (m_pSecondImage) m_pSecondImage->SetBkImage(L"AppSkin_checkCode.bmp");
    if (m_pFirstImage) {
        m_pFirstImage->SetBkImage(L"AppSkin_user.png");
        m_pFirstImage->SetFixedWidth(24);
        m_pFirstImage->SetFixedHeight(24);
    }
}

bool UIForgetPwd::OnNext(void* n) {
    if (!popups::IsClick(n) || !g_pForgetPwdCallBack) return true;
    const std::wstring code = TextOf(m_pCode), account = TextOf(m_pAccount);
    RegCallBack* callBack = g_pForgetPwdCallBack;
    RunStep(
        Tasks(), m_pNext,
        [callBack, account, code](int* result) { callBack->CheckResetCaptcha(account, code, result); },
        [this](int result) {
            // 50 means the code was accepted; ShowStep2 returns void, so returning its call is
            // valid here.
            if (result == 50) return ShowStep2();
            ShowAnswer(GetHWND(), m_PaintManager, &CheckText, result);
        });
    return true;
}

bool UIForgetPwd::OnConfig(void* n) {
    if (!popups::IsClick(n) || !g_pForgetPwdCallBack) return true;
    std::wstring password = TextOf(m_pPassword), repeat = TextOf(m_pRepeat);
    // On refusal, both local copies are wiped, but only the offending edit is cleared and only its
    // row's label shows the message; a bad repeat, for example, clears m_pRepeat and writes to
    // l_info2.
    auto refuse = [&](CControlUI* info, CControlUI* edit) {
        Wipe(password);
        Wipe(repeat);
        SetText(info, L"您输入的内容包含非法字符，请重新输入");
        SetText(edit, L"");
        return true;
    };
    // The password is checked before the repeat, so at most one error is shown per click.
    if (!g_pForgetPwdCallBack->IsAsciiString(password)) return refuse(m_pInfo1, m_pPassword);
    if (!g_pForgetPwdCallBack->IsAsciiString(repeat)) return refuse(m_pInfo2, m_pRepeat);
    RunPasswordStep(Tasks(), m_pConfig, g_pForgetPwdCallBack, &RegCallBack::ResetAccountPassword, password,
                    repeat, [this](int result) { OnResetAnswer(result); });
    return true;
}

void UIForgetPwd::OnResetAnswer(int result) {
    if (result == 50) {
        SetText(m_pPassword, L"");
        SetText(m_pRepeat, L"");
        ShowUIMsgbox(GetHWND(), L"提示", L"恭喜您，密码重置成功");
        Close(1);
        return;
    }
    // Result 59 opens a yes-or-no dialog that writes the user's choice into answer; 1 returns to
    // step one with the code field cleared, and any other value closes the window.
    if (result == 59) {
        int answer = 0;
        auto question = std::make_unique<UIYes_or_NoWnd>(&answer);
        question->CreateWnd(GetHWND(), WND_POS_NONE, APP_MODULE_POPUP);
        question->CenterWindow();
        question->ShowModal();
        // The dialog object is destroyed after ShowModal returns and before answer is acted on.
        question.reset();
        if (answer == 1) {
            m_stop->store(true);
            BackToStep1();
        } else {
            Close(1);
        }
        return;
    }
    // Any other code is shown through kResetTexts.
    ShowAnswer(GetHWND(), m_PaintManager, &ResetText, result);
}
