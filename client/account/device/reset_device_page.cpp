/*
 * Runs the token reset page. It wires the skin's edits, buttons and tip labels. It sends the check
 * code and asks the main window's callback for the reset on worker tasks, then turns each answer
 * into tips, the picture row and the follow-up popups on the window's thread. The reset uses the
 * window's own Tasks(), and the code send and picture fetch have separate queues, so dropping one
 * leaves the others running. A reset answer of 0 opens the wait window with the request's data,
 * and only the token's confirmation there deletes the account file, shows the success window and
 * moves the main window to the set-PIN page. After a code is sent, a window timer keeps the send
 * button disabled for 180 seconds.
 */
#include "reset_device_page.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "account_kit.h"
#include "device_state.h"
#include "forget_pwd_wnd.h"
#include "popups/popup_controls.h"
#include "reg_call_back.h"
#include "reset_device_windows.h"
#include "site_store_access.h"
#include "site_text.h"

using namespace DuiLib;

namespace {

// The timer id used by SetTimer, the WM_TIMER check in HandleCustomMessage and every KillTimer, so
// all of them must use this same constant.
constexpr UINT_PTR kCountdownTimer = 0x52D;
// Seconds the send button stays disabled after result 155. The button counts down from this number
// and then offers a resend.
constexpr DWORD kResendSeconds = 180;

// One row of the result-to-tip table: a refused reset's result, the name of the label that shows
// it, and its text.
struct TipRow {
    int result;
    const wchar_t* label;
    const wchar_t* text;
};
// ResetTipFor scans this table and the first row with a matching result wins, so 8 and 9 put the
// same text on the password label. Result 18 never reaches the table because its text depends on
// the picture field.
constexpr TipRow kTips[] = {
    {3, L"l_AccountTips", L"请输入账号"},
    {4, L"l_PWD_TIPS", L"请输入密码"},
    {5, L"l_AccountTips", L"账户不存在，请核对后重新登录"},
    {6, L"l_INTERNET_TIPS", L"请将计算机连接互联网"},
    {7, L"l_AccountTips", L"请输入正确的手机号或邮箱"},
    {8, L"l_PWD_TIPS", L"账户名或密码错误"},
    {9, L"l_PWD_TIPS", L"账户名或密码错误"},
    {10, L"l_AccountTips", L"该用户未激活"},
    {11, L"l_AccountTips", L"该账号与Norqal绑定的账号不匹配，请重新输入"},
    {12, L"l_AccountTips", L"云端该账户没有登陆权限"},
    {13, L"l_AccountTips", L"云端该账户已锁定"},
    {14, L"l_AccountTips", L"云端该账户已禁用"},
    {15, L"l_checkCode", L"请输入正确账户、密码或校验码"},
    {17, L"l_checkCode", L"校验码错误"},
    {19, L"l_checkCode", L"请输入校验码"},
    {20, L"l_checkCode", L"发送校验码失败"},
    // The cloud gave no answer the window knows: the reset did not happen, and the user is told.
    {kResetNotAuthorised, L"l_AccountTips", L"重置失败，请稍后重试"},
};

// A null control gives an empty string rather than failing.
std::wstring TextOf(CControlUI* control) {
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

// A field's secret text into out, with no copy left behind: a short text moved from a temporary
// would stay in the temporary's own room (the control's copy is wiped as it goes).
void SecretTextOf(CControlUI* control, std::wstring& out) {
    // out is wiped first so its old contents don't survive in a buffer that assign might give up
    // or reuse.
    account::Wipe(out);
    if (control) out.assign(control->GetText().GetData());
}

// The name handed to the site store's deleteUserFile: a backslash, the serial narrowed by
// WStringToString, then .xml. For example, serial AB12 gives \AB12.xml. The only caller checks the
// serial with IsAccountFileSerial first.
std::string AccountFileName(const std::wstring& serial) {
    std::string name(1, '\\');
    name.append(WStringToString(serial));
    name.append(".xml");
    return name;
}

}  // namespace

// Result 18 is the picture code: an empty picture field asks for it, and a filled one says it was
// wrong. Any result missing from kTips, such as 0 or 16, returns both pointers null, and
// OnResetAnswer then shows nothing.
ResetTip ResetTipFor(int result, bool pictureEmpty) {
    if (result == 18) return {L"l_imageInfo", pictureEmpty ? L"请输入验证码" : L"验证码错误"};
    for (const TipRow& row : kTips)
        if (row.result == result) return {row.label, row.text};
    return {};
}

// Only 1 to 32 ASCII letters and digits pass. A dot, slash, backslash or anything else rejects the
// serial, so the name AccountFileName builds can't hold a path separator.
bool IsAccountFileSerial(const std::wstring& serial) {
    if (serial.empty() || serial.size() > 32) return false;
    for (wchar_t c : serial)
        if (!((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))) return false;
    return true;
}

// What the worker takes and gives back; it outlives the window when the window goes first.
struct UIResetDevice::Request {
    // Copied from m_pCallBack when StartReset builds the request; the worker calls through this
    // copy.
    RegCallBack* callBack = nullptr;
    // picturePath is handed to ResetDeviceByAccount by pointer so the call can fill it, and
    // OnResetAnswer shows the picture from it.
    std::wstring account, password, code, picture, picturePath;
    // Filled by the callback. From 3 on, OnResetAnswer shows the picture row.
    uint32_t errorTimes = 0;
    // Written by the callback. On result 0, OnResetAnswer copies all 1024 bytes into the wait
    // window's m_resetData.
    unsigned char data[1024] = {};
    // The wipe runs whichever side drops the last shared reference, the worker task or the window.
    ~Request() {
        ::SecureZeroMemory(data, sizeof data);
        account::Wipe(password);
        account::Wipe(code);
    }
};

// What the check code's request gives back: the send's result, and the picture when the cloud asks
// for one.
struct UIResetDevice::CodeAnswer {
    // Left at 0 if SendUnlockCaptcha doesn't set it, and 0 falls to the default case of
    // OnCodeAnswer's switch.
    int result = 0;
    // True once the unlock error count reaches 3; the picture path is fetched only then.
    bool picture = false;
    std::wstring picturePath;
};

UIResetDevice::UIResetDevice(DeviceContext& device)
    : AccountWindow(device),
      m_device(device),
      m_codeTasks(device.Runner()),
      m_pictureTasks(device.Runner()) {}

UIResetDevice::~UIResetDevice() = default;

LPCTSTR UIResetDevice::GetWindowClassName() const {
    return L"UIResetDevice";
}
CDuiString UIResetDevice::GetSkinFile() {
    return L"AppSkin_ResetDevice.xml";
}

// Looks up the skin's controls by name and routes their notifications to OnNotify. The code below
// checks each of these pointers for null before using it.
void UIResetDevice::InitWindow() {
    auto handler = MakeDelegate(this, &UIResetDevice::OnNotify);
    // The edits are wired like the buttons, so their text-changed notifications reach OnNotify
    // too.
    auto edit = [&](const wchar_t* name) {
        return static_cast<CEditUI*>(popups::WireButton(m_PaintManager, name, handler));
    };
    edit_account = edit(L"edit_account");
    edit_pwd = edit(L"edit_pwd");
    edit_checkCode = edit(L"edit_checkCode");
    edit_imageCode = edit(L"edit_imageCode");
    btn_checkCode = popups::WireButton(m_PaintManager, L"btn_checkCode", handler);
    btn_ImageCode = popups::WireButton(m_PaintManager, L"btn_ImageCode", handler);
    btn_Next = popups::WireButton(m_PaintManager, L"btn_Next", handler);
    btn_cancelReset = popups::WireButton(m_PaintManager, L"btn_cancelReset", handler);
    btn_forgetPWD = popups::WireButton(m_PaintManager, L"btn_forgetPWD", handler);
    l_title = m_PaintManager.FindControl(L"l_title");
    l_AccountTips = m_PaintManager.FindControl(L"l_AccountTips");
    l_PWD_TIPS = m_PaintManager.FindControl(L"l_PWD_TIPS");
    l_checkCode = m_PaintManager.FindControl(L"l_checkCode");
    l_imageInfo = m_PaintManager.FindControl(L"l_imageInfo");
    l_INTERNET_TIPS = m_PaintManager.FindControl(L"l_INTERNET_TIPS");
}

// The picture row stays hidden until an answer asks for it. Both controls must exist, or neither
// is hidden here.
void UIResetDevice::Init() {
    if (btn_ImageCode && edit_imageCode) {
        btn_ImageCode->SetVisible(false);
        edit_imageCode->SetVisible(false);
    }
    for (CEditUI* e : {edit_account, edit_pwd, edit_checkCode, edit_imageCode})
        if (e) e->DisableChinese(true);
    // -1: no confirmation from the wait window yet.
    m_nConfirmation = -1;
    // Input limits: account 50 characters, password 20, check code and picture code 6 each.
    if (edit_account) edit_account->SetMaxChar(50);
    if (edit_pwd) edit_pwd->SetMaxChar(20);
    if (edit_checkCode) edit_checkCode->SetMaxChar(6);
    if (edit_imageCode) edit_imageCode->SetMaxChar(6);
}

void UIResetDevice::SetTip(CControlUI* label, const wchar_t* text) {
    account::SetTip(label, text);
}

void UIResetDevice::ResetInput() {
    // The page serves a locked token and a forgotten password alike; it says which one it is.
    SetTip(l_title, ResetReasonText(m_device.Handle()));
    // Every field and tip is emptied so the page shows fresh each time. StopCountdown then ends
    // any timer and re-enables the send button.
    for (CEditUI* e : {edit_account, edit_pwd, edit_checkCode, edit_imageCode})
        if (e) e->SetText(L"");
    for (CControlUI* l : {l_AccountTips, l_PWD_TIPS, l_checkCode, l_imageInfo, l_INTERNET_TIPS})
        SetTip(l, L"");
    StopCountdown();
}

void UIResetDevice::StopCountdown() {
    // KillTimer runs only when a timer was set and the window still exists; the flag is cleared
    // either way.
    if (m_countdownRunning && m_hWnd) ::KillTimer(m_hWnd, kCountdownTimer);
    m_countdownRunning = false;
    if (btn_checkCode) {
        btn_checkCode->SetEnabled(true);
        btn_checkCode->SetText(L"发送校验码");
    }
    SetTip(l_checkCode, L"");
}

// Only the reset's own tasks count, so a code send or picture fetch in flight doesn't block Next.
bool UIResetDevice::Busy() const {
    return Tasks().Busy();
}

// Checks the WS_VISIBLE style of the page's window and, if it has a parent, of the parent too.
// With no window the page counts as not shown.
bool UIResetDevice::PageShown() const {
    const HWND window = GetHWND();
    const HWND host = window ? ::GetParent(window) : nullptr;
    auto visible = [](HWND w) { return (::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0; };
    return window && visible(window) && (!host || visible(host));
}

void UIResetDevice::DropReset() {
    // Drops the reset's pending reply and the page's reference to the request. A worker still
    // running keeps its own reference, so the Request is wiped when that worker finishes.
    Tasks().DropPending();
    m_request.reset();
    if (btn_Next) btn_Next->SetEnabled(true);
}

// The person left the page: nothing asked for here still acts or answers.
void UIResetDevice::PageLeft() {
    DropReset();
    // The account password and the code do not stay behind while the person is elsewhere (the
    // page starts empty when shown again anyway).
    for (CEditUI* e : {edit_pwd, edit_checkCode})
        if (e) e->SetText(L"");
    // Once the code send's reply is dropped, OnCodeAnswer won't re-enable the button, so it is
    // re-enabled here unless a running countdown holds it.
    m_codeTasks.DropPending();
    if (btn_checkCode && !m_countdownRunning) btn_checkCode->SetEnabled(true);
}

// The picture field and button are shown or hidden together. The image is replaced only when shown
// with a non-empty path, so hiding keeps the last image.
void UIResetDevice::ShowPicture(bool show, const std::wstring& path) {
    if (edit_imageCode) edit_imageCode->SetVisible(show);
    if (btn_ImageCode) {
        btn_ImageCode->SetVisible(show);
        if (show && !path.empty()) btn_ImageCode->SetBkImage(path.c_str());
    }
}

bool UIResetDevice::OnNotify(void* notification) {
    const auto* msg = static_cast<const TNotifyUI*>(notification);
    // Notifications without a sender are ignored. Every path returns true.
    if (!msg || !msg->pSender) return true;
    CControlUI* sender = msg->pSender;
    if (msg->sType == DUI_MSGTYPE_TEXTCHANGED) {
        if (sender == edit_account) SetTip(l_AccountTips, L"");
        if (sender == edit_pwd) SetTip(l_PWD_TIPS, L"");
        if (sender == edit_imageCode) SetTip(l_imageInfo, L"");
        // For example, pasting 12a4 leaves 124 in the field. The text is set back only when a
        // character was dropped, so a field that is already all digits isn't rewritten.
        if (sender == edit_checkCode) {
            // The check code is digits only: anything else typed or pasted is dropped.
            std::wstring text, digits;
            SecretTextOf(edit_checkCode, text);
            digits.reserve(text.size());
            for (wchar_t c : text)
                if (c >= L'0' && c <= L'9') digits += c;
            if (digits != text) edit_checkCode->SetText(digits.c_str());
            // Both local copies hold the code, so they are wiped before going out of scope.
            account::Wipe(text);
            account::Wipe(digits);
            SetTip(l_checkCode, L"");
        }
        return true;
    }
    if (msg->sType != DUI_MSGTYPE_CLICK) return true;
    if (sender == btn_checkCode) {
        SendCode();
    } else if (sender == btn_ImageCode) {
        // The callback pointer is copied into the task, so the worker doesn't read the window's
        // member while fetching the picture for btn_ImageCode.
        if (RegCallBack* callBack = m_pCallBack)
            account::FetchPicture(
                m_pictureTasks, [callBack](std::wstring* path) { callBack->GenUnlockPicCaptcha(path); },
                btn_ImageCode, false);
    } else if (sender == btn_Next) {
        // A click while a reset is in flight is ignored.
        if (!Busy()) StartReset();
    } else if (sender == btn_cancelReset) {
        // Any reset not yet answered is dropped before the main window switches to the enter-PIN
        // page.
        DropReset();
        if (m_pCallBack) m_pCallBack->ShowEnterPinPage();
    } else if (sender == btn_forgetPWD) {
        OpenPasswordReset();
    }
    return true;
}

// Shows the password-reset popup modally over this page. SetCallBack is called through the class,
// before the window is created. The unique_ptr frees the window once ShowModal returns.
void UIResetDevice::OpenPasswordReset() {
    auto window = std::make_unique<UIForgetPwd>();
    UIForgetPwd::SetCallBack(m_pCallBack);
    window->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
    window->CenterWindow();
    window->ShowModal();
}

void UIResetDevice::SendCode() {
    // Only one send at a time: a click while a send is in flight does nothing.
    if (!m_pCallBack || m_codeTasks.Busy()) return;
    SetTip(l_INTERNET_TIPS, L"");
    // The button stays disabled until OnCodeAnswer runs, or until PageLeft re-enables it after
    // dropping the reply.
    if (btn_checkCode) btn_checkCode->SetEnabled(false);
    RegCallBack* callBack = m_pCallBack;
    // The account is copied on the window's thread; the worker gets only this copy and the
    // callback pointer.
    const std::wstring account = TextOf(edit_account);
    m_codeTasks.PostTaskAndReplyWithResult<CodeAnswer>(
        [callBack, account] {
            CodeAnswer answer;
            callBack->SendUnlockCaptcha(account, &answer.result);
            // From the third failure on, the worker also fetches a picture: a count of 2 gives
            // none, a count of 3 gives one.
            uint32_t count = 0;
            callBack->GetUnlockErrorTimes(&count);
            answer.picture = count >= 3;
            if (answer.picture) callBack->GenUnlockPicCaptcha(&answer.picturePath);
            return answer;
        },
        [this](CodeAnswer answer) { OnCodeAnswer(answer); });
}

// The button is re-enabled first, and only result 155 disables it again. Results outside the
// switch show no tip. The picture row follows every answer, so a count below 3 hides it.
void UIResetDevice::OnCodeAnswer(const CodeAnswer& answer) {
    if (btn_checkCode) btn_checkCode->SetEnabled(true);
    switch (answer.result) {
        case 150:
            SetTip(l_AccountTips, L"请输入账号");
            break;
        case 154:
            SetTip(l_AccountTips, L"请输入正确的手机号或邮箱");
            break;
        case 155:
            // StopCountdown first clears any earlier timer and tip, so a second 155 restarts the
            // count at 180 instead of setting a second timer.
            StopCountdown();
            // The start tick lets each WM_TIMER work out the seconds left rather than counting
            // ticks.
            m_countdownStart = ::GetTickCount();
            m_countdownRunning = true;
            if (btn_checkCode) {
                btn_checkCode->SetEnabled(false);
                btn_checkCode->SetText(L"180秒");
            }
            ::SetTimer(m_hWnd, kCountdownTimer, 1000, nullptr);
            account::SetTip(l_checkCode, L"已发送校验码", true);
            break;
        case 157:
            SetTip(l_AccountTips, L"账户不存在，请核对后重新登录");
            break;
        case 158:
            SetTip(l_INTERNET_TIPS, L"请将计算机连接互联网");
            break;
        default:
            break;
    }
    ShowPicture(answer.picture, answer.picturePath);
}

void UIResetDevice::StartReset() {
    // Clears every tip, then rejects a password the callback doesn't accept as ASCII. In that case
    // the local copy and the field are wiped and nothing is sent.
    if (!m_pCallBack) return;
    for (CControlUI* l : {l_AccountTips, l_checkCode, l_imageInfo, l_INTERNET_TIPS, l_PWD_TIPS})
        SetTip(l, L"");
    std::wstring password;
    SecretTextOf(edit_pwd, password);
    if (!m_pCallBack->IsAsciiString(password)) {
        account::Wipe(password);
        SetTip(l_PWD_TIPS, L"您输入的内容包含非法字符，请重新输入");
        if (edit_pwd) edit_pwd->SetText(L"");
        return;
    }
    // Next stays disabled until OnResetAnswer or DropReset re-enables it.
    if (btn_Next) btn_Next->SetEnabled(false);
    m_request = std::make_shared<Request>();
    m_request->callBack = m_pCallBack;
    m_request->account = TextOf(edit_account);
    // swap moves the checked password into the request without another copy and leaves the local
    // holding the request's empty string.
    m_request->password.swap(password);
    SecretTextOf(edit_checkCode, m_request->code);
    // The picture code is sent only while its row is shown; otherwise it stays empty.
    if (edit_imageCode && edit_imageCode->IsVisible()) m_request->picture = TextOf(edit_imageCode);
    Tasks().DropPending();  // a reset still running has its answer dropped
    // The task keeps its own reference, so the request outlives a DropReset or a new StartReset
    // that replaces m_request.
    std::shared_ptr<Request> request = m_request;
    Tasks().PostTaskAndReplyWithResult<int>(
        [request] {
            // Anything but the main window's explicit success leaves this: no reset on a guess.
            int result = kResetNotAuthorised;
            request->callBack->ResetDeviceByAccount(
                request->account, request->password, request->code, &request->picturePath, request->picture,
                &request->errorTimes, false, &result, request->data, sizeof request->data);
            return result;
        },
        [this](int result) { OnResetAnswer(result); });
}

LRESULT UIResetDevice::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_TIMER && wParam == kCountdownTimer) {
        // The unsigned subtraction stays correct across GetTickCount wrapping. For example, 61.5
        // seconds after the start, elapsed is 61 and the button shows 119.
        const DWORD elapsed = (::GetTickCount() - m_countdownStart) / 1000;
        // At 180 seconds the timer stops and the button offers a resend.
        if (elapsed >= kResendSeconds) {
            ::KillTimer(m_hWnd, kCountdownTimer);
            m_countdownRunning = false;
            if (btn_checkCode) {
                btn_checkCode->SetEnabled(true);
                btn_checkCode->SetText(L"重新发送");
            }
        } else if (btn_checkCode) {
            wchar_t text[16];
            // At most three digits plus the suffix, well inside 16 characters.
            std::swprintf(text, 16, L"%u秒", static_cast<unsigned>(kResendSeconds - elapsed));
            btn_checkCode->SetText(text);
        }
        return 0;
    }
    return HostedWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT UIResetDevice::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Pending code and picture replies are dropped so none reaches a destroyed window. The timer
    // is killed while m_hWnd is still valid.
    m_codeTasks.DropPending();
    m_pictureTasks.DropPending();
    if (m_countdownRunning) ::KillTimer(m_hWnd, kCountdownTimer);
    m_countdownRunning = false;
    return AccountWindow::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void UIResetDevice::OnResetAnswer(int result) {
    // The request leaves m_request on every path below, so nothing later can reuse it.
    std::shared_ptr<Request> request = std::move(m_request);
    if (!PageShown()) {
        // The person is elsewhere: no box of this page, and no reset on the token.
        if (btn_Next) btn_Next->SetEnabled(true);
        return;
    }
    // Without a request, the picture row is left as it was.
    if (request) {
        // The cloud asks for the picture from the third failure on: the row shows from then.
        if (request->errorTimes >= 3)
            ShowPicture(true, request->picturePath);
        else
            ShowPicture(false, L"");
    }
    // Only result 0 with its request goes on. Every other result, including kResetNotAuthorised,
    // takes the tip path.
    if (result == 0 && request) {
        m_nConfirmation = -1;
        auto wait = std::make_unique<UIResetDevice_Wait>(m_device);
        // All 1024 bytes are copied. The wait window's m_nResetDataLength keeps its default of
        // 1024, so the whole buffer goes to the token.
        std::memcpy(wait->m_resetData, request->data, sizeof wait->m_resetData);
        wait->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
        wait->CenterWindow();
        wait->ShowModal();
        // 1 means the token confirmed and 0 means refused or failed. A -1, from a wait closed
        // before the token answered, matches neither branch and shows nothing.
        m_nConfirmation = wait->m_nResult;
        wait.reset();
        if (m_nConfirmation == 1) {
            // The account file is named after the serial; a serial that could name another path
            // (or none) deletes nothing.
            const std::wstring serial = m_device.Serial();
            auto& store = TheSiteStore();
            // If the store has no deleteUserFile set, nothing is deleted.
            if (IsAccountFileSerial(serial) && store.deleteUserFile)
                store.deleteUserFile(AccountFileName(serial));
            auto success = std::make_unique<UIResetDeviceSuccessWnd>(m_device);
            success->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
            success->CenterWindow();
            success->ShowModal();
            success.reset();
            // Done with them: the account password and the used code leave the page's boxes.
            for (CEditUI* e : {edit_pwd, edit_checkCode})
                if (e) e->SetText(L"");
            // The main window moves to setting a new PIN only after the success popup is closed.
            if (m_pCallBack) m_pCallBack->ShowSetPinPage();
        } else if (m_nConfirmation == 0) {
            SetTip(l_AccountTips, L"您已取消了重置Norqal");
        }
        // The countdown ends whatever the confirmation was.
        StopCountdown();
    } else {
        // An empty picture field picks the ask-for-picture text when the result is 18.
        const ResetTip tip = ResetTipFor(result, TextOf(edit_imageCode).empty());
        // A result without a tip gives a null label name, and nothing is shown.
        if (tip.label) SetTip(m_PaintManager.FindControl(tip.label), tip.text);
    }
    // The picture code is cleared after every answer the page shows.
    if (edit_imageCode) edit_imageCode->SetText(L"");
    if (btn_Next) btn_Next->SetEnabled(true);
}
