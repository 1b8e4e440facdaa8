/*
 * Drives the two sign-up popups: the first window sends a check code to the typed account through
 * the RegCallBack and checks it, and the second takes the password twice and registers. Each cloud
 * call runs through RunStep with copies of the typed text. The answer code is turned into a label
 * text by looking it up in one of the tables below, then shown with ShowAnswer. A checked code
 * (answer 100) hides the first window and shows the second modally at the same place; when that
 * returns, the first window closes too. The resend countdown shares the m_stop flag with its task,
 * so storing true ends it; the destructor, the close handlers and each new countdown do so.
 */
#include "fast_register_wnd.h"

#include "account_kit.h"
#include "popups/popup_controls.h"
#include "reg_call_back.h"

using namespace DuiLib;
using namespace account;

namespace {

// 157 and 158 are failures the window once let pass silently into the countdown: each has a text,
// and no countdown starts for it. 151 (the cloud's resend wait still runs, the code sent before
// still holds) has none: the countdown starts as after a send.
constexpr int kSent = 155, kResendWaitRuns = 151;
// Each row holds an answer code, a label and a text. SendText, CheckText and RegisterText each
// look a code up in their own table, so a code such as 104 or 110 can carry different texts in the
// check and register tables. A code with no row gives a null text.
constexpr TextRow kSendTexts[] = {
    {150, L"l_info1", L"账号不能为空"},   {152, L"l_info1", L"手机号已被注册"},
    {153, L"l_info1", L"邮箱已被注册"},   {154, L"l_info1", L"请输入正确的邮箱或手机号"},
    {155, L"l_info2", L"校验码已发送"},   {156, L"l_info2", L"请检查网络，校验码发送失败"},
    {157, L"l_info1", L"该账号没有注册"}, {158, L"l_info2", L"请检查网络，校验码发送失败"},
};

constexpr TextRow kCheckTexts[] = {
    {101, L"l_info1", L"账号不能为空"},
    {102, L"l_info2", L"校验码不能为空"},
    {103, L"l_info1", L"请输入有效的手机号或邮箱"},
    {104, L"l_info2", L"校验码发送失败，请检查网络"},
    {109, L"l_info2", L"校验码错误"},
    {110, L"l_info2", L"校验码发送失败，请检查网络"},
};

constexpr TextRow kRegisterTexts[] = {
    {104, L"l_info2", L"请检查联网连接"},
    {105, L"l_info1", L"请输入密码"},
    {106, L"l_info1", L"请输入6～20个字符，区分大小写"},
    {107, L"l_info2", L"请输入确认密码"},
    {108, L"l_info2", L"两次输入密码不一致"},
    {109, L"l_info2", L"校验码错误"},
    {110, L"l_info2", L"请检查网络连接"},
    {111, L"l_info2", L"请检查网络连接"},
};

}  // namespace

// ---- UIFastRegister ---------------------------------------------------------------------------

UIFastRegister::UIFastRegister(DeviceContext& device)
    : AccountWindow(device), m_stop(std::make_shared<std::atomic<bool>>(false)), m_device(device) {}

// Storing true on the shared flag ends a countdown still running on its own share of it, and the
// last check code typed is overwritten before the string goes.
UIFastRegister::~UIFastRegister() {
    StopCountdown();
    Wipe(m_code);
}

LPCTSTR UIFastRegister::GetWindowClassName() const {
    return L"PopupMsg_UIFastRegister";
}
CDuiString UIFastRegister::GetSkinFile() {
    return L"AppSkin_FastRegister.xml";
}

// Both the close button and the direct-login button end in OnClose; the two info labels are only
// looked up, since the text tables name which label each text goes to.
void UIFastRegister::InitWindow() {
    EnableShadowWin(5, true);
    m_pAccount = Hook(m_PaintManager, L"edit_account", MakeDelegate(this, &UIFastRegister::OnAccountEdit));
    m_pCode = Hook(m_PaintManager, L"edit_checkcode", MakeDelegate(this, &UIFastRegister::OnCodeEdit));
    m_pSend = Hook(m_PaintManager, L"btn_send_checkcode", MakeDelegate(this, &UIFastRegister::OnSend));
    m_pNext = Hook(m_PaintManager, L"btn_next", MakeDelegate(this, &UIFastRegister::OnNext));
    Hook(m_PaintManager, L"btn_close", MakeDelegate(this, &UIFastRegister::OnClose));
    Hook(m_PaintManager, L"btn_loginDirectly", MakeDelegate(this, &UIFastRegister::OnClose));
    m_pInfo1 = Find(m_PaintManager, L"l_info1");
    m_pInfo2 = Find(m_PaintManager, L"l_info2");
}

// Chinese input is turned off in both edit boxes only when both buttons were found in the skin.
void UIFastRegister::Init() {
    if (m_pNext && m_pSend)
        for (CControlUI* edit : {m_pCode, m_pAccount})
            if (CEditUI* e = AsEdit(edit)) e->DisableChinese(true);
}

const wchar_t* UIFastRegister::SendText(int result, const wchar_t** label) {
    return Lookup(kSendTexts, result, label);
}

const wchar_t* UIFastRegister::CheckText(int result, const wchar_t** label) {
    return Lookup(kCheckTexts, result, label);
}

void UIFastRegister::StopCountdown() {
    m_stop->store(true);
}

void UIFastRegister::Withdraw() {
    StopCountdown();
    // The second step's end closes this window too.
    BasicWindow* top = m_step2 ? m_step2 : this;
    // A window already destroyed is neither hidden nor closed again.
    if (!::IsWindow(top->GetHWND())) return;
    top->ShowWindow(false, false);
    top->Close(1);
}

bool UIFastRegister::OnAccountEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pInfo1, L"");
    return true;
}

bool UIFastRegister::OnCodeEdit(void* n) {
    if (!IsTextChanged(n)) return true;
    // The code box is filtered on every change, then the earlier answer under it is cleared.
    FilterCheckCode(AsEdit(m_pCode));
    SetText(m_pInfo2, L"");
    return true;
}

bool UIFastRegister::OnClose(void* n) {
    if (!popups::IsClick(n)) return true;
    StopCountdown();
    Close(1);
    return true;
}

bool UIFastRegister::OnSend(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    // One send at a time: the button stays off while the cloud is asked.
    SetEnabled(m_pSend, false);
    SetText(m_pInfo2, L"");
    // The account text and the callback pointer are copied for the worker call, so it reads
    // nothing from the window's controls.
    const std::wstring account = TextOf(m_pAccount);
    RegCallBack* callBack = m_pCallBack;
    RunStep(
        Tasks(), m_pNext,
        [callBack, account](int* result) { callBack->SendAccountCaptcha(account, "register", result); },
        [this](int result) {
            // Worked cases: 156 shows its text and turns the send button back on; 155 shows its
            // text and starts the countdown; 151 shows nothing and starts the countdown.
            if (result != kResendWaitRuns) ShowAnswer(GetHWND(), m_PaintManager, &SendText, result);
            if (result != kSent && result != kResendWaitRuns) {
                SetEnabled(m_pSend, true);
                return;
            }
            // A fresh stop flag for this countdown; closing the window stops it.
            m_stop->store(true);
            m_stop = std::make_shared<std::atomic<bool>>(false);
            StartResendCountdown(CountdownTasks(), m_pSend, m_stop, 200);
        });
    return true;
}

bool UIFastRegister::OnNext(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    m_account = TextOf(m_pAccount);
    // The previous code is overwritten before the field takes the new text.
    Wipe(m_code);
    m_code = TextOf(m_pCode);
    RegCallBack* callBack = m_pCallBack;
    // The worker gets its own copies of the account and the code, not the members.
    const std::wstring account = m_account, code = m_code;
    RunStep(
        Tasks(), m_pNext,
        [callBack, account, code](int* result) { callBack->CheckRegisterCaptcha(account, code, result); },
        [this](int result) {
            // Answer 100 opens the second step; every other answer goes through CheckText and the
            // window stays open.
            if (result == 100) {
                // The countdown ends here because the window with its send button is hidden from
                // now on.
                StopCountdown();
                ShowWindow(false);
                // The second step gets the same callback, which OnRegister needs before it does
                // anything.
                auto step2 = std::make_unique<UIRegisterStep2>(m_device);
                step2->m_pCallBack = m_pCallBack;
                step2->CreateWnd(GetHWND(), WND_POS_NONE, APP_MODULE_POPUP);
                // In the place of the step before, not centred: the shorter window would stand
                // across the page title that the first one covered.
                RECT step1{};
                ::GetWindowRect(GetHWND(), &step1);
                ::SetWindowPos(step2->GetHWND(), nullptr, step1.left, step1.top, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                // m_step2 points at the second step only while ShowModal runs, so Withdraw can
                // close it then; it is cleared before the object is destroyed.
                m_step2 = step2.get();
                step2->ShowModal();
                m_step2 = nullptr;
                step2.reset();
                // Once the second step ends, whatever its result, the first window closes as well.
                Close(1);
                return;
            }
            ShowAnswer(GetHWND(), m_PaintManager, &CheckText, result);
        });
    return true;
}

// ---- UIRegisterStep2 --------------------------------------------------------------------------

UIRegisterStep2::UIRegisterStep2(DeviceContext& device) : AccountWindow(device) {}

LPCTSTR UIRegisterStep2::GetWindowClassName() const {
    return L"PopupMsg_UIRegisterStep2";
}
CDuiString UIRegisterStep2::GetSkinFile() {
    return L"AppSkin_FastRegisterStep2.xml";
}

void UIRegisterStep2::InitWindow() {
    EnableShadowWin(5, true);
    m_pPassword = Hook(m_PaintManager, L"edit_account", MakeDelegate(this, &UIRegisterStep2::OnPasswordEdit));
    m_pRepeat = Hook(m_PaintManager, L"edit_pwd", MakeDelegate(this, &UIRegisterStep2::OnRepeatEdit));
    m_pRegister = Hook(m_PaintManager, L"btn_reg", MakeDelegate(this, &UIRegisterStep2::OnRegister));
    Hook(m_PaintManager, L"btn_close", MakeDelegate(this, &UIRegisterStep2::OnClose));
    m_pInfo1 = Find(m_PaintManager, L"l_info1");
    m_pInfo2 = Find(m_PaintManager, L"l_info2");
}

// Unlike the first step, Chinese input is turned off here without checking that any button was
// found.
void UIRegisterStep2::Init() {
    for (CControlUI* edit : {m_pPassword, m_pRepeat})
        if (CEditUI* e = AsEdit(edit)) e->DisableChinese(true);
}

const wchar_t* UIRegisterStep2::RegisterText(int result, const wchar_t** label) {
    return Lookup(kRegisterTexts, result, label);
}

bool UIRegisterStep2::OnPasswordEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pInfo1, L"");
    return true;
}

bool UIRegisterStep2::OnRepeatEdit(void* n) {
    if (IsTextChanged(n)) SetText(m_pInfo2, L"");
    return true;
}

bool UIRegisterStep2::OnClose(void* n) {
    if (popups::IsClick(n)) Close(1);
    return true;
}

bool UIRegisterStep2::OnRegister(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    // Only the repeated entry is checked for ASCII here; on failure both copies are wiped and the
    // repeat box is emptied so it must be typed again.
    std::wstring password = TextOf(m_pPassword), repeat = TextOf(m_pRepeat);
    if (!m_pCallBack->IsAsciiString(repeat)) {
        Wipe(password);
        Wipe(repeat);
        SetText(m_pInfo2, L"您输入的内容包含非法字符，请重新输入");
        SetText(m_pRepeat, L"");
        return true;
    }
    // The registration binds the token: it runs on the token's sequence, the window meanwhile
    // answers with its button off.
    RunPasswordStep(Tasks(), m_pRegister, m_pCallBack, &RegCallBack::RegisterAndBind, password, repeat,
                    [this](int result) { OnRegisterAnswer(result); });
    return true;
}

void UIRegisterStep2::OnRegisterAnswer(int result) {
    // Answer 100 empties both password boxes before closing, which also ends ShowModal in
    // UIFastRegister::OnNext; any other code is shown through RegisterText and the window stays
    // open.
    if (result == 100) {
        SetText(m_pPassword, L"");
        SetText(m_pRepeat, L"");
        Close(1);
        return;
    }
    ShowAnswer(GetHWND(), m_PaintManager, &RegisterText, result);
}
