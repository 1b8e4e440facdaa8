/*
 * Runs the two power-on password windows against the token. Typed text is measured in ANSI bytes
 * through RegCallBack and kept in SecretText strings that wipe it. A submission copies it into a
 * shared secret and posts the set, verify or stage call through WindowTasks to the token's
 * sequence; the status comes back in a reply on the window's thread. UIPasswordWnd turns the
 * result into page state through PinOutcomeFor and kPinResults. UIModifyPinWnd walks two stages,
 * the current password then the new one, in ShowStageResult. Each window drops its pending task
 * and wipes its held text when it closes or is destroyed.
 */
#include "pin_windows.h"

#include <cwchar>
#include <utility>

#include "button_gif_ui.h"
#include "device_context.h"
#include "popups/popup_controls.h"
#include "popups/ui_msgbox.h"
#include "reg_call_back.h"
#include "reset_device_windows.h"
#include "secret_text.h"
#include "site_text.h"

using namespace DuiLib;

namespace {

// The background image set on the hand or gif button while the token waits for a key press;
// StopAnimation swaps it for an empty image.
constexpr wchar_t kPressAnimation[] = L"AppSkin_pressOK.gif";

// Read from DeviceContext::Info() on every call rather than cached, so the limits follow whichever
// token is open.
int PinMin(const DeviceContext& device) {
    return static_cast<int>(device.Info().nPinMinLength);
}
int PinMax(const DeviceContext& device) {
    return static_cast<int>(device.Info().nPinMaxLength);
}

// Formats two integers into a 64-character buffer, terminator included. Callers whose format has
// one placeholder pass an unused second argument.
std::wstring Format(const wchar_t* format, int a, int b) {
    wchar_t text[64];
    std::swprintf(text, 64, format, a, b);
    return text;
}

// The line above a first password's title: it is set only on a token just bound.
constexpr wchar_t kBoundText[] = L"恭喜您，绑定成功！";

// These helpers do nothing when given null, so callers pass control pointers without checking them
// first.
void SetText(CControlUI* control, const std::wstring& text) {
    if (control) control->SetText(text.c_str());
}
void SetVisible(CControlUI* control, bool visible) {
    if (control) control->SetVisible(visible);
}
void SetEnabled(CControlUI* control, bool enabled) {
    if (control) control->SetEnabled(enabled);
}
void StopAnimation(CButtonGifUI* gif) {
    if (gif) gif->SetBkImage(L"");
}

// The field's text, owned by a string that wipes it: the field is a password's.
using SecretWide = book::SecretText<std::wstring>;
using SecretNarrow = book::SecretText<std::string>;
// A null control yields an empty string. The copy is built directly into the SecretText, so the
// plain text is wiped when the value goes away.
SecretWide TextOf(CControlUI* control) {
    return SecretWide(control ? std::wstring(control->GetText().GetData()) : std::wstring());
}

// The edit is wired through popups::WireButton as well, so OnEditNotify receives its text-change
// and Return notifications.
CControlUI* WireEdit(CPaintManagerUI& pm, const wchar_t* name, const CDelegateBase& handler) {
    return popups::WireButton(pm, name, handler);
}

// A null notification never matches any type.
bool IsType(void* notification, const wchar_t* type) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    return msg && msg->sType == type;
}

struct ResultRow {
    int result;
    const wchar_t* text;
    NextButton next;
};
// PinOutcomeFor searches this table linearly by result code. Only the PIN_LOCKED row leaves the
// next button disabled; every other row enables it.
constexpr ResultRow kPinResults[] = {
    {PIN_EQUALS_FIXED, L"密码过于简单请重新输入", NextButton::kEnabled},
    {PIN_NO_TOKEN, L"请检查设备连接状态", NextButton::kEnabled},
    {PIN_BAD_LENGTH, L"密码须介于4位到16位之间", NextButton::kEnabled},
    {PIN_TIMED_OUT, L"确认超时", NextButton::kEnabled},
    {PIN_WRONG_5_LEFT, L"密码错误，请重新输入", NextButton::kEnabled},
    {PIN_WRONG_4_LEFT, L"密码错误，请重新输入", NextButton::kEnabled},
    {PIN_WRONG_3_LEFT, L"密码错误，请重新输入", NextButton::kEnabled},
    {PIN_WRONG_2_LEFT, L"错误次数过多，还有2次机会", NextButton::kEnabled},
    {PIN_WRONG_1_LEFT, L"错误次数过多，Norqal将锁，还有最后1次机会", NextButton::kEnabled},
    {PIN_LOCKED, L"Norqal已锁，请重置Norqal", NextButton::kDisabled},
};

}  // namespace

// For PIN_CANCELLED, a failed status read returns an empty outcome, which changes nothing on the
// page. Otherwise bit 0x2 of status2 gives the same text and disabled button as the PIN_LOCKED
// row, and a clear bit gives the cancel text with the button enabled; neither clears the input.
// Any other result takes its table row. A result with no row yields the empty outcome, so the page
// keeps its message and button state.
PinOutcome PinOutcomeFor(int result, TOKEN_STATUS statusAnswer, uint32_t status2) {
    if (result == PIN_CANCELLED) {
        if (statusAnswer != TOKEN_STATUS_OK) return {};
        if (status2 & 0x2) return {L"Norqal已锁，请重置Norqal", true, NextButton::kDisabled};
        return {L"密码输入被取消", true, NextButton::kEnabled};
    }
    // Covers every result whose value lies from PIN_WRONG_5_LEFT to PIN_LOCKED inclusive, so at
    // least those two ends always clear the input.
    const bool wrong = result >= PIN_WRONG_5_LEFT && result <= PIN_LOCKED;
    for (const ResultRow& row : kPinResults)
        if (row.result == result) return {row.text, true, row.next, wrong};
    return {};
}

// ---- UIPasswordWnd -----------------------------------------------------------------------------

UIPasswordWnd::UIPasswordWnd(DeviceContext& device)
    : SkinnedWindow(L"UIPasswordWnd", L"AppSkin_InputPWDWnd.xml"),
      m_device(device),
      m_tasks(device.Runner()) {}

// Destruction drops any submission still waiting and wipes the held password, just as OnDestroy
// does.
UIPasswordWnd::~UIPasswordWnd() {
    Abandon();
}

// The submission still running is told that nobody wants it: its key wait ends on the token.
void UIPasswordWnd::Abandon() {
    m_tasks.DropPending();
    book::Wipe(m_strPassword);
}

// Does nothing when no submission is pending. Otherwise ShowResult(PIN_CANCELLED) runs with the
// default OK status and a zero status2. That reaches the cancel branch of PinOutcomeFor: the
// cancel text is shown, the field is re-enabled and the input is kept.
void UIPasswordWnd::EndWait() {
    if (!Waiting()) return;
    Abandon();
    ShowResult(PIN_CANCELLED);
    // 确定 as the typed text allows, as after any typing: on only with at least the shortest length.
    SetEnabled(btn_next, TypedBytes() >= PinMin(m_device));
}

// Returns 0 when there is no callback or field. It converts through the callback's WideToAnsi, so
// a character that takes two ANSI bytes counts as two. Both copies are SecretText values.
int UIPasswordWnd::TypedBytes() const {
    if (!m_pCallBack || !edit_pwd) return 0;
    const SecretWide typed = TextOf(edit_pwd);
    const SecretNarrow narrow(m_pCallBack->WideToAnsi(typed.value));
    return static_cast<int>(narrow.value.size());
}

void UIPasswordWnd::PageLeft() {
    EndWait();
    // The password does not stay in the field while the person is elsewhere (the page is asked
    // for afresh when shown again anyway).
    ResetInput();
    // ResetInput leaves the next button as it was, so it is switched off here to match the empty
    // field.
    SetEnabled(btn_next, false);
}

void UIPasswordWnd::KeyWaitEnded() {
    // Handled like any other end of the wait: the field comes back with the cancel text.
    EndWait();
}

CControlUI* UIPasswordWnd::CreateControl(LPCTSTR pstrClass) {
    return CreateButtonGif(pstrClass);
}

void UIPasswordWnd::InitWindow() {
    // A control whose name the skin lacks stays null. Later uses either check for null or go
    // through the helpers above.
    edit_pwd = static_cast<CEditUI*>(
        WireEdit(m_PaintManager, L"edit_pwd", MakeDelegate(this, &UIPasswordWnd::OnEditNotify)));
    btn_next = popups::WireButton(m_PaintManager, L"btn_next", MakeDelegate(this, &UIPasswordWnd::OnNext));
    btn_resetDevice = popups::WireButton(m_PaintManager, L"btn_resetDevice",
                                         MakeDelegate(this, &UIPasswordWnd::OnResetDevice));
    btn_hand = static_cast<CButtonGifUI*>(m_PaintManager.FindControl(L"btn_hand"));
    l_pwd_count = m_PaintManager.FindControl(L"l_pwd_count");
    l_title = m_PaintManager.FindControl(L"l_title");
    l_Info = m_PaintManager.FindControl(L"l_Info");
    l_info1 = m_PaintManager.FindControl(L"l_info1");
    l_setpwd = m_PaintManager.FindControl(L"l_setpwd");
    l_setpwdEx = m_PaintManager.FindControl(L"l_setpwdEx");
}

void UIPasswordWnd::Init() {
    if (btn_next) {
        btn_next->SetEnabled(false);
        if (edit_pwd) edit_pwd->DisableChinese(true);
    }
    // The character limit is the token's PIN maximum. OnEditNotify still cuts by ANSI bytes, which
    // can reach the maximum before the character count does.
    if (edit_pwd) edit_pwd->SetMaxChar(static_cast<UINT>(PinMax(m_device)));
}

// The field is cleared, the new-password choice is recorded for Submit and the wait display is
// reset, but only when the title control exists. A new password then hides the reset button, shows
// the bound lines and sets a tip built from the token's minimum and maximum. Entering an existing
// password shows the reset button and hides those lines.
void UIPasswordWnd::SetPrompt(const std::wstring& title, bool newPassword) {
    if (l_title) {
        if (edit_pwd) edit_pwd->SetText(L"");
        m_bNewPassword = newPassword;
        l_title->SetText(title.c_str());
        StopAnimation(btn_hand);
        SetVisible(l_Info, false);
        SetEnabled(btn_next, false);
        SetText(l_info1, L"");
        if (btn_resetDevice) btn_resetDevice->SetFocus();
    }
    if (newPassword) {
        if (edit_pwd)
            edit_pwd->SetTipValue(
                Format(L"请输入%d~%d位开机密码", PinMin(m_device), PinMax(m_device)).c_str());
        SetVisible(btn_resetDevice, false);
        SetText(l_setpwd, kBoundText);
        SetVisible(l_setpwd, true);
        SetVisible(l_setpwdEx, true);
    } else {
        if (edit_pwd) edit_pwd->SetTipValue(L"请输入Norqal开机密码");
        SetVisible(btn_resetDevice, true);
        SetVisible(l_setpwd, false);
        SetVisible(l_setpwdEx, false);
    }
}

// The line above the title, which otherwise says that the binding worked.
void UIPasswordWnd::SetPromptReason(const std::wstring& reason) {
    SetText(l_setpwd, reason);
    // An empty reason hides the line.
    SetVisible(l_setpwd, !reason.empty());
}

void UIPasswordWnd::ResetInput() {
    if (edit_pwd) {
        edit_pwd->SetText(L"");
        // The limits are the token's: the page may be shown for another token than at start.
        edit_pwd->SetMaxChar(static_cast<UINT>(PinMax(m_device)));
    }
    // The counter restarts at zero against the token's maximum; for example, a maximum of 16 gives
    // 0/16.
    SetText(l_pwd_count, Format(L"0/%d", PinMax(m_device), 0));
}

bool UIPasswordWnd::OnEditNotify(void* notification) {
    // Only text changes and Return are acted on; every other notification is ignored, and the
    // handler returns true in every case.
    if (IsType(notification, DUI_MSGTYPE_TEXTCHANGED)) {
        if (!m_pCallBack || !edit_pwd) return true;
        SecretNarrow narrow(m_pCallBack->WideToAnsi(TextOf(edit_pwd).value));
        int n = static_cast<int>(narrow.value.size());
        // Below the minimum the next button goes off; at or above it the button goes on. Text past
        // the maximum is cut to the maximum number of bytes and written back. For example, with a
        // maximum of 16 and 17 ASCII characters typed, the field keeps the first 16 and the
        // counter reads 16/16.
        if (n < PinMin(m_device)) {
            SetEnabled(btn_next, false);
        } else {
            SetEnabled(btn_next, true);
            if (n > PinMax(m_device)) {
                narrow.value.resize(static_cast<size_t>(PinMax(m_device)));
                // The cut bytes are turned back into wide text through the callback before they
                // replace the field.
                edit_pwd->SetText(SecretWide(m_pCallBack->AnsiToWide(narrow.value)).value.c_str());
                n = PinMax(m_device);
            }
        }
        SetText(l_pwd_count, Format(L"%d/%d", n, PinMax(m_device)));
        SetText(l_info1, L"");
        StopAnimation(btn_hand);
        SetVisible(l_Info, false);
    } else if (IsType(notification, DUI_MSGTYPE_RETURN)) {
        // Enter submits only what the button would: not while it is disabled or a wait runs.
        if (btn_next && btn_next->IsEnabled() && !Waiting()) Submit(true);
    }
    return true;
}

bool UIPasswordWnd::OnNext(void* notification) {
    // Clicks are ignored while a submission waits, so the button posts only one token operation at
    // a time.
    if (popups::IsClick(notification) && !Waiting()) Submit(false);
    return true;
}

void UIPasswordWnd::Submit(bool focusHand) {
    if (!m_pCallBack || !edit_pwd) return;
    const SecretWide text = TextOf(edit_pwd);
    // Non-ASCII text is rejected before the token is touched.
    if (!m_pCallBack->IsAsciiString(text.value)) {
        // Emptying the edit clears the message line: the message comes after.
        edit_pwd->SetText(L"");
        SetText(l_info1, L"您输入的内容包含非法字符，请重新输入");
        return;
    }
    // Once accepted, the field and button are disabled and the press animation starts.
    // m_strPassword keeps a copy until ShowResult or Abandon wipes it.
    edit_pwd->SetEnabled(false);
    SetEnabled(btn_next, false);
    edit_pwd->Invalidate();
    if (focusHand && btn_hand) btn_hand->SetFocus();
    SetText(l_info1, L"");
    if (btn_hand) btn_hand->SetBkImage(kPressAnimation);
    SetVisible(l_Info, true);
    m_strPassword = text.value;

    m_tasks.DropPending();  // a submission still running ends its key wait; its result is dropped
    // The worker gets its own shared copy of the password, raw callback and device pointers, and a
    // copy of m_bNewPassword. A later SetPrompt therefore cannot change which call this submission
    // makes.
    auto password = std::make_shared<book::SecretText<std::wstring>>();
    password->value = m_strPassword;
    RegCallBack* callBack = m_pCallBack;
    DeviceContext* device = &m_device;
    const bool setting = m_bNewPassword;
    struct Outcome {
        int result = 0;
        TOKEN_STATUS statusAnswer = TOKEN_STATUS_OK;
        uint32_t status2 = 0;
    };
    m_tasks.PostTaskAndReplyWithResult<Outcome>(
        [callBack, device, password, setting] {
            Outcome outcome;
            if (setting) {
                bool flag = false;
                // The flag output is not read here; both calls report through outcome.result.
                callBack->SetPowerOnPin(password->value, &flag, &outcome.result);
            } else {
                callBack->VerifyPowerOnPin(password->value, &outcome.result);
            }
            // A cancel may have been the lock: the token's status tells, read here on its sequence.
            uint32_t status1 = 0;
            // Only a cancel triggers the status read. In every other case statusAnswer stays OK
            // and status2 stays 0.
            if (outcome.result == PIN_CANCELLED)
                outcome.statusAnswer =
                    dev_getDeviceStatus(device->Handle(), &status1, &outcome.status2, nullptr);
            return outcome;
        },
        [this](Outcome outcome) { ShowResult(outcome.result, outcome.statusAnswer, outcome.status2); });
}

LRESULT UIPasswordWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The pending submission is dropped and the password wiped before the base class tears the
    // window down.
    Abandon();
    return HostedWindow::OnDestroy(uMsg, wParam, lParam, bHandled);
}

// Always wipes the held password, re-enables the field and stops the wait display. When
// clearsInput is set, the next button stays off whatever the row says, because the field is empty.
// For example, PIN_LOCKED clears the field, resets the counter, shows its row's text and leaves
// the button off.
void UIPasswordWnd::ShowResult(int result, TOKEN_STATUS statusAnswer, uint32_t status2) {
    book::Wipe(m_strPassword);
    const PinOutcome outcome = PinOutcomeFor(result, statusAnswer, status2);
    if (outcome.clearsInput) {
        // Emptying the edit clears the message line: the message comes after. Nothing to send.
        ResetInput();
        SetEnabled(btn_next, false);
    }
    if (outcome.setsText) SetText(l_info1, outcome.text);
    if (outcome.next != NextButton::kUnchanged && !outcome.clearsInput)
        SetEnabled(btn_next, outcome.next == NextButton::kEnabled);
    SetEnabled(edit_pwd, true);
    StopAnimation(btn_hand);
    SetVisible(l_Info, false);
}

bool UIPasswordWnd::OnResetDevice(void* notification) {
    // Notifications other than clicks pass through. When AskResetLockedToken answers 1, the
    // callback opens the reset page; any other answer leaves the page as EndWait left it.
    if (!popups::IsClick(notification)) return true;
    // A reset asked for while the password waits for the key would queue behind that wait.
    EndWait();
    if (AskResetLockedToken(m_hWnd) == 1 && m_pCallBack) m_pCallBack->ShowResetDevicePage();
    return true;
}

// ---- UIModifyPinWnd ----------------------------------------------------------------------------

UIModifyPinWnd::UIModifyPinWnd(DeviceContext& device)
    : KeepsWaitUnderLeavingKeys(L"PopupMsg_UIModifyPinWnd", L"AppSkin_ModifyPinWnd.xml"),
      m_device(device),
      m_tasks(device.Runner()) {}

UIModifyPinWnd::~UIModifyPinWnd() {
    // Drops any stage still running and wipes m_strPin. Leaving exclusive mode is done by
    // MarkClosed, which OnDestroy runs.
    m_tasks.DropPending();
    book::Wipe(m_strPin);
}

CControlUI* UIModifyPinWnd::CreateControl(LPCTSTR pstrClass) {
    return CreateButtonGif(pstrClass);
}

void UIModifyPinWnd::InitWindow() {
    EnableShadowWin(5, true);
    btn_close =
        popups::WireButton(m_PaintManager, L"btn_close", MakeDelegate(this, &UIModifyPinWnd::OnCloseButton));
    l_count = m_PaintManager.FindControl(L"l_count");
    l_pwdInfo = m_PaintManager.FindControl(L"l_pwdInfo");
    edit_pwd = static_cast<CEditUI*>(
        WireEdit(m_PaintManager, L"edit_pwd", MakeDelegate(this, &UIModifyPinWnd::OnEditNotify)));
    btn_next = popups::WireButton(m_PaintManager, L"btn_next", MakeDelegate(this, &UIModifyPinWnd::OnNext));
    l_devImage = m_PaintManager.FindControl(L"l_devImage");
    l_pressInfo = m_PaintManager.FindControl(L"l_pressInfo");
    btn_gif = static_cast<CButtonGifUI*>(m_PaintManager.FindControl(L"btn_gif"));
    btn_cancel =
        popups::WireButton(m_PaintManager, L"btn_cancel", MakeDelegate(this, &UIModifyPinWnd::OnCloseButton));
    btn_again =
        popups::WireButton(m_PaintManager, L"btn_again", MakeDelegate(this, &UIModifyPinWnd::OnAgain));
}

void UIModifyPinWnd::Init() {
    // Hides the press view and clears its animation. The input controls keep their visibility from
    // the skin.
    ShowPressView(false);
    StopAnimation(btn_gif);
    if (edit_pwd) edit_pwd->SetMaxChar(static_cast<UINT>(PinMax(m_device)));
    SetEnabled(btn_next, false);
}

void UIModifyPinWnd::ShowPressView(bool show) {
    for (CControlUI* control :
         {l_devImage, static_cast<CControlUI*>(btn_gif), btn_cancel, btn_again, l_pressInfo})
        SetVisible(control, show);
    // Showing the press view also starts the key-press animation; hiding it clears the image.
    if (btn_gif) btn_gif->SetBkImage(show ? kPressAnimation : L"");
}

void UIModifyPinWnd::ShowInputView(bool show) {
    for (CControlUI* control : {l_pwdInfo, static_cast<CControlUI*>(edit_pwd), l_count, btn_next})
        SetVisible(control, show);
}

// Returns to the start of the current stage. showInput chooses between the input view and the
// press view, the field is emptied and the counter reset to zero. The tip follows m_bNewStage: the
// range tip for the new password, otherwise the old-password tip. The message line is cleared only
// when a restart was asked, and the callback then leaves exclusive mode.
void UIModifyPinWnd::ResetStep(bool showInput) {
    if (m_bRestart) SetText(l_pwdInfo, L"");
    ShowPressView(!showInput);
    ShowInputView(showInput);
    StopAnimation(btn_gif);
    if (edit_pwd) edit_pwd->SetText(L"");
    SetEnabled(btn_next, false);
    SetText(l_count, Format(L"0/%d", PinMax(m_device), 0));
    if (edit_pwd) {
        if (m_bNewStage)
            edit_pwd->SetTipValue(
                Format(L"请输入%d~%d位开机密码", PinMin(m_device), PinMax(m_device)).c_str());
        else
            edit_pwd->SetTipValue(L"请输入旧密码");
    }
    if (m_pCallBack) m_pCallBack->ExitExclusiveMode();
}

bool UIModifyPinWnd::OnEditNotify(void* notification) {
    if (!IsType(notification, DUI_MSGTYPE_TEXTCHANGED) || !edit_pwd || !m_pCallBack) return true;
    const SecretWide text = TextOf(edit_pwd);
    // Text whose WStringToString result differs in length from the wide text is cleared and a
    // message is shown.
    if (SecretNarrow(WStringToString(text.value)).value.size() != text.value.size()) {
        SetText(l_pwdInfo, L"无效字符，请重新输入");
        edit_pwd->SetText(L"");
        return true;
    }
    if (!text.value.empty()) SetText(l_pwdInfo, L"");
    book::Wipe(m_strPin);
    // m_strPin takes the ANSI bytes, and the previous value is wiped first. The counter shows the
    // smaller of n and the maximum; for example, 18 bytes with a maximum of 16 reads 16/16.
    m_strPin = SecretNarrow(m_pCallBack->WideToAnsi(text.value)).value;
    const int n = static_cast<int>(m_strPin.size());
    if (n < PinMin(m_device)) {
        SetEnabled(btn_next, false);
    } else {
        SetEnabled(btn_next, true);
        if (n > PinMax(m_device)) {
            m_strPin.resize(static_cast<size_t>(PinMax(m_device)));
            edit_pwd->SetText(SecretWide(m_pCallBack->AnsiToWide(m_strPin)).value.c_str());
        }
    }
    SetText(l_count, Format(L"%d/%d", n < PinMax(m_device) ? n : PinMax(m_device), PinMax(m_device)));
    return true;
}

bool UIModifyPinWnd::OnNext(void* notification) {
    if (!popups::IsClick(notification) || !edit_pwd || !m_pCallBack) return true;
    // Ignored while a stage runs, so only one stage is posted at a time.
    if (m_tasks.Busy()) return true;
    const SecretWide text = TextOf(edit_pwd);
    book::Wipe(m_strPin);
    m_strPin = SecretNarrow(m_pCallBack->WideToAnsi(text.value)).value;
    if (!m_pCallBack->IsAsciiString(text.value)) {
        SetText(l_pwdInfo, L"您输入的内容包含非法字符，请重新输入");
        edit_pwd->SetText(L"");
        SetEnabled(btn_next, false);
        return true;
    }
    bool ok = false;
    // The callback decides through ok whether the length is acceptable. When it is not, the view
    // stays on input.
    m_pCallBack->ShowPinLengthHint(m_strPin, &ok);
    if (!ok) return true;
    ShowPressView(true);
    ShowInputView(false);

    m_tasks.DropPending();  // a stage still running has its result dropped
    // The worker gets its own shared copy, and m_strPin is wiped at once, so the window holds no
    // PIN while the stage waits. newStage is copied, so the call is fixed at the moment it is
    // posted.
    auto pin = std::make_shared<book::SecretText<std::string>>();
    pin->value = m_strPin;
    book::Wipe(m_strPin);
    RegCallBack* callBack = m_pCallBack;
    const bool newStage = m_bNewStage;
    m_tasks.PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [callBack, pin, newStage] {
            TOKEN_STATUS status = 0;
            if (newStage)
                callBack->SendNewPin(pin->value, &status);
            else
                callBack->SendOldPin(pin->value, &status);
            return status;
        },
        [this](TOKEN_STATUS status) {
            // The reply is ignored once MarkClosed has run, so a closing window does not act on a
            // late answer.
            if (!m_bClosed) ShowStageResult(status);
        });
    return true;
}

void UIModifyPinWnd::Message(const std::wstring& text) {
    // The text is recorded before the box is shown, so m_lastMessage already holds it during the
    // modal run. The box is owned here and freed after it closes.
    m_lastMessage = text;
    auto box = std::make_unique<UIMsgbox>();
    box->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(UIMsgbox::kPictureInfo, L"提示", text);
    box->CenterWindow();
    box->ShowModal();
}

void UIModifyPinWnd::ShowStageResult(TOKEN_STATUS status) {
    const wchar_t* text = nullptr;
    // In the current-password stage, OK moves to the new-password stage unless a restart was asked
    // during the wait; in that case the same stage starts again. Other statuses set a message and
    // return to input. The first listed code instead opens the reset page through the callback and
    // closes the window. In the new-password stage, OK without a restart shows the success message
    // and closes the window; with a restart it returns to input.
    if (!m_bNewStage) {
        switch (status) {
            case 0x64050026u:
                Message(L"Norqal已锁，请重置Norqal！");
                if (m_pCallBack) m_pCallBack->ShowResetDevicePage();
                Close(1);
                return;
            case TOKEN_STATUS_KEY_CANCELLED:
                text = L"按键取消";
                break;
            case TOKEN_STATUS_KEY_TIMEOUT:
                text = L"按键超时";
                break;
            case 0x64050126u:
                text = L"Norqal将锁，还有最后1次机会";
                break;
            case 0x64050226u:
                text = L"您还有2次错误机会";
                break;
            case TOKEN_STATUS_OK:
                ResetStep(true);
                if (!m_bRestart) m_bNewStage = true;
                // Runs again after m_bNewStage may have changed, so the field shows the new
                // password's range tip.
                ResetStep(true);
                // Cleared only after ResetStep, which reads the flag to decide whether to empty
                // the message line.
                m_bRestart = false;
                return;
            default:
                text = L"旧密码输入错误";
                break;
        }
    } else {
        switch (status) {
            case TOKEN_STATUS_KEY_CANCELLED:
                text = L"按键取消";
                break;
            case TOKEN_STATUS_KEY_TIMEOUT:
                text = L"按键超时";
                break;
            case TOKEN_STATUS_OK:
                if (!m_bRestart) {
                    Message(L"密码修改成功！");
                    Close(1);
                    return;
                }
                m_bRestart = false;
                ResetStep(true);
                return;
            default:
                text = L"密码修改失败";
                break;
        }
    }
    // With m_bRestart set, ResetStep empties this line again, so after a restart the stage's
    // message does not stay visible.
    SetText(l_pwdInfo, text);
    ResetStep(true);
    m_bRestart = false;
}

bool UIModifyPinWnd::OnAgain(void* notification) {
    if (!popups::IsClick(notification)) return true;
    // Sets a restart and resets the view while the stage's task may still be running; its answer
    // is then handled as a restart. In the current-password stage the input view comes back; in
    // the new-password stage the press view stays.
    m_bRestart = true;
    ResetStep(!m_bNewStage);
    return true;
}

bool UIModifyPinWnd::OnCloseButton(void* notification) {
    if (!popups::IsClick(notification)) return true;
    MarkClosed();
    Close(1);
    return true;
}

void UIModifyPinWnd::MarkClosed() {
    // Runs its work only once, whichever of the close button, OnClose or OnDestroy comes first.
    // That work drops the pending stage and leaves exclusive mode.
    if (m_bClosed) return;
    m_bClosed = true;
    m_tasks.DropPending();
    if (m_pCallBack) m_pCallBack->ExitExclusiveMode();
}

LRESULT UIModifyPinWnd::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    MarkClosed();
    return BasicWindow::OnClose(uMsg, wParam, lParam, bHandled);
}

LRESULT UIModifyPinWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    MarkClosed();
    return BasicWindow::OnDestroy(uMsg, wParam, lParam, bHandled);
}
