/*
 * Runs the binding check-code page. It hides the picture-code pair, starts a Timer-driven resend
 * countdown, and sends the typed code to the callback's BindDevice on the token's sequence through
 * RunWorker. A BindJob shared by the worker and the reply carries the code and picture answer into
 * the call and the picture path and failure count back out. OnBindAnswer shows the picture code
 * once failures reach 3 and shows the result as a tip from kBindTexts or in the generic box. Each
 * handler returns at once when no callback is set.
 */
#include "binding_step2_wnd.h"

#include "account_kit.h"
#include "popups/popup_controls.h"
#include "reg_call_back.h"

using namespace DuiLib;
using namespace account;

namespace {

// The code is wiped both in the worker right after the call and here, when the last holder of the
// job lets it go.
struct BindJob {
    std::wstring code, picture, path;
    uint32_t failures = 0;
    ~BindJob() { Wipe(code); }
};

struct BindTextRow {
    int result;
    const wchar_t* text;
};
// Only failure codes 250 to 261 are listed. Result 0 has no row, so a successful binding shows no
// tip.
constexpr BindTextRow kBindTexts[] = {
    {250, L"校验码不能为空"},   {251, L"校验码错误"},         {252, L"无效机器码"},
    {253, L"账号没有登陆权限"}, {254, L"该账号没激活"},       {255, L"已禁止使用该账号登陆"},
    {256, L"图形验证码错误"},   {257, L"错误次数过多已锁定"}, {258, L"网络连接失败"},
    {259, L"无连接设备"},       {260, L"进入安全通道失败"},   {261, L"该设备不属于该账号"},
};

}  // namespace

UIBindingWndStep2::UIBindingWndStep2(DeviceContext& device) : AccountWindow(device) {}

UIBindingWndStep2::~UIBindingWndStep2() {
    // Stops the timer that was given this window as its callback argument.
    StopCountdown();
}

LPCTSTR UIBindingWndStep2::GetWindowClassName() const {
    return L"UIBindingWndStep2";
}
CDuiString UIBindingWndStep2::GetSkinFile() {
    return L"AppSkin_BindWndStep2.xml";
}

void UIBindingWndStep2::InitWindow() {
    m_pAccount = Find(m_PaintManager, L"l_TelNo");
    m_pCode = Hook(m_PaintManager, L"edit_TelCode", MakeDelegate(this, &UIBindingWndStep2::OnCodeEdit));
    m_pPictureCode = Find(m_PaintManager, L"edit_imageCode");
    m_pPicture = Hook(m_PaintManager, L"btn_imageCode", MakeDelegate(this, &UIBindingWndStep2::OnNewPicture));
    m_pResend = Hook(m_PaintManager, L"btn_time", MakeDelegate(this, &UIBindingWndStep2::OnResend));
    m_pNext = Hook(m_PaintManager, L"btn_Next", MakeDelegate(this, &UIBindingWndStep2::OnBind));
    m_pInfo = Find(m_PaintManager, L"l_info");
}

void UIBindingWndStep2::Init() {
    // The pair is hidden only when both controls exist, so a skin missing one of them shows what
    // it has.
    if (m_pPicture && m_pPictureCode) {
        m_pPicture->SetVisible(false);
        m_pPictureCode->SetVisible(false);
    }
    if (CEditUI* e = AsEdit(m_pCode)) e->DisableChinese(true);
    StartCountdown();
}

void UIBindingWndStep2::SetAccount(const std::wstring& account) {
    SetText(m_pAccount, MaskAccount(account));
}

void UIBindingWndStep2::StopCountdown() {
    if (m_countdown) m_countdown->Stop();
}

void UIBindingWndStep2::StartCountdown() {
    SetEnabled(m_pResend, false);
    // The timer is created once and reused. Stopping it before setting the callbacks makes a
    // second start restart the count rather than run a second one alongside.
    if (!m_countdown) m_countdown = std::make_unique<Timer>();
    m_countdown->Stop();
    m_countdown->SetTickCallback(&UIBindingWndStep2::OnTick, this);
    m_countdown->SetTimeoutCallback(&UIBindingWndStep2::OnTimeout, this);
    // The start is recorded before the timer runs, so the first tick measures from now.
    m_dwStart = ::GetTickCount();
    SetText(m_pResend, SecondsText(kResendSeconds));
    m_countdown->Start();
}

void UIBindingWndStep2::RestartCountdown() {
    StartCountdown();
    // A restart also clears the typed code, the picture answer and the tip.
    for (CControlUI* c : {m_pCode, m_pPictureCode, m_pInfo}) SetText(c, L"");
    SetEnabled(m_pNext, true);
}

void __stdcall UIBindingWndStep2::OnTick(void* self) {
    auto* wnd = static_cast<UIBindingWndStep2*>(self);
    // Unsigned DWORD subtraction stays correct across a GetTickCount rollover; e.g. 61500 ms
    // elapsed gives 180 - 61 = 119.
    const int left = kResendSeconds - int((::GetTickCount() - wnd->m_dwStart) / 1000);
    // Clamped at 1, so the button never reads 0 or a negative count before the timeout callback
    // replaces the text.
    SetText(wnd->m_pResend, SecondsText(left < 1 ? 1 : left));
}

void __stdcall UIBindingWndStep2::OnTimeout(void* self) {
    auto* wnd = static_cast<UIBindingWndStep2*>(self);
    SetEnabled(wnd->m_pResend, true);
    SetText(wnd->m_pResend, L"重新发送");
}

const wchar_t* UIBindingWndStep2::BindText(int result) {
    for (const BindTextRow& row : kBindTexts)
        if (row.result == result) return row.text;
    return nullptr;
}

bool UIBindingWndStep2::OnCodeEdit(void* n) {
    if (!IsTextChanged(n)) return true;
    FilterCheckCode(AsEdit(m_pCode));
    SetText(m_pInfo, L"");
    return true;
}

bool UIBindingWndStep2::OnBind(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    SetText(m_pInfo, L"");
    // The button stays off until OnBindAnswer enables it again, so only one binding runs at a
    // time.
    SetEnabled(m_pNext, false);
    // The binding writes to the token: it runs on the token's sequence, the page meanwhile answers
    // with its button off.
    auto job = std::make_shared<BindJob>();
    job->code = TextOf(m_pCode);
    job->picture = TextOf(m_pPictureCode);
    // The callback pointer is copied so the worker does not read the window's member.
    RegCallBack* callBack = m_pCallBack;
    RunWorker(
        Tasks(),
        [job, callBack](int* result) {
            callBack->BindDevice(job->code, job->picture, &job->path, &job->failures, 0, result);
            Wipe(job->code);
        },
        [this, job](int result) { OnBindAnswer(result, job->failures, job->path); });
    return true;
}

void UIBindingWndStep2::OnBindAnswer(int result, uint32_t failures, const std::wstring& path) {
    // From the third failure on, the picture code stays visible and gets any new picture path.
    if (failures >= 3) {
        SetVisible(m_pPicture, true);
        SetVisible(m_pPictureCode, true);
        if (m_pPicture && !path.empty()) m_pPicture->SetBkImage(path.c_str());
    }
    // 0: bound and led on; every failure has a number of its own.
    if (const wchar_t* text = BindText(result))
        SetTip(m_pInfo, text);
    else if (result != 0)
        ShowUnlistedAnswer(GetHWND(), result);
    // For 261 the callback is also asked to show the binding login page with an account-mismatch
    // message.
    if (result == 261 && m_pCallBack)
        m_pCallBack->ShowBindLoginPage(L"该帐号与Norqal绑定的帐号不匹配，请重新输入");
    SetEnabled(m_pNext, true);
}

bool UIBindingWndStep2::OnResend(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    SetText(m_pInfo, L"");
    RegCallBack* callBack = m_pCallBack;
    RunWorker(
        Tasks(), [callBack](int* result) { callBack->ResendBindCaptcha(result); },
        [this](int result) {
            if (result == kCodeSent) SetTip(m_pInfo, L"已发送校验码", true);
        });
    // The countdown restarts without waiting for the resend's answer. Only kCodeSent produces a
    // tip; any other answer shows nothing.
    StartCountdown();
    return true;
}

bool UIBindingWndStep2::OnNewPicture(void* n) {
    if (!popups::IsClick(n) || !m_pCallBack) return true;
    // true: the picture control is off until the new picture arrives.
    FetchBindPicture(Tasks(), m_pCallBack, m_pPicture, true);
    return true;
}
