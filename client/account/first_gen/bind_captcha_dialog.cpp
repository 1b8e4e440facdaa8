/*
 * Runs the check-code step of binding and the result page that follows it. On opening,
 * CDialog_bind_captcha asks the cloud in a RunStep for the account's email and phone and for the
 * "bind" failure count. It then shows the masked destination and, unless a countdown from an
 * earlier send still runs, sends a code at once. OnNext passes the typed code, the password and
 * the picture text to eCloud_bindDevice, and ShowBindAnswer turns the answer into a closed dialog,
 * a label or a timed close, with m_nResult telling the caller which. CDialog_bind_success only
 * shows the serial and a success or failure text chosen by m_nMode.
 */
#include "bind_captcha_dialog.h"

#include <cstring>

#include "NQLComm.h"
#include "client_globals.h"
#include "ensure_device_login.h"
#include "resource.h"

using namespace first_gen;

namespace {

// Timer ids shared by SetTimer, KillTimer and OnTimer; OnDestroy kills all three whichever of them
// were started.
constexpr UINT_PTR kTimerCountdown = 0;
constexpr UINT_PTR kTimerInfoError = 1;
constexpr UINT_PTR kTimerStateError = 2;

}  // namespace

// IDOK has no entry here: Enter and the Next button reach OnNext through the OnOK override.
BEGIN_MESSAGE_MAP(CDialog_bind_captcha, CAccountFormDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(IDC_BIND_CAPTCHA_SEND, &CDialog_bind_captcha::OnSendCode)
ON_COMMAND(IDC_BIND_CAPTCHA_PICTURE, &CDialog_bind_captcha::RefreshPicCaptcha)
ON_EN_KILLFOCUS(IDC_BIND_CAPTCHA_CODE, &CDialog_bind_captcha::OnCodeKillFocus)
ON_EN_KILLFOCUS(IDC_BIND_CAPTCHA_PICTURE_TEXT, &CDialog_bind_captcha::OnPictureKillFocus)
END_MESSAGE_MAP()

CDialog_bind_captcha::CDialog_bind_captcha(DeviceContext& device)
    : CAccountFormDialog(
          IDD_BIND_CAPTCHA,
          {IDC_BIND_CAPTCHA_CODE_ERROR, IDC_BIND_CAPTCHA_PICTURE_ERROR, IDC_BIND_CAPTCHA_DESTINATION,
           IDC_BIND_CAPTCHA_SENT_CAPTION, IDC_BIND_CAPTCHA_NO_CONNECTION},
          device),
      m_device(device) {
    // The image is handed to RefreshPicture each time the picture captcha is loaded.
    LoadCaptchaBackground(m_imgBackground, L"RES\\progress_2.png");
}

CDialog_bind_captcha::~CDialog_bind_captcha() {
    // The login dialog's copy of the password is wiped by the flow once it is handed over, and
    // this copy is wiped here.
    Wipe(m_strPassword);
}

void CDialog_bind_captcha::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_BIND_CAPTCHA_CODE, m_editCode);
    DDX_Control(dx, IDC_BIND_CAPTCHA_PICTURE_TEXT, m_editPicture);
    DDX_Control(dx, IDC_BIND_CAPTCHA_PICTURE, m_btnPicture);
    DDX_Control(dx, IDC_BIND_CAPTCHA_SEND, m_btnSend);
    DDX_Control(dx, IDOK, m_btnNext);
    DDX_Control(dx, IDC_BIND_CAPTCHA_SERIAL, m_staticSerial);
    DDX_Control(dx, IDC_BIND_CAPTCHA_DESTINATION, m_staticDestination);
    DDX_Control(dx, IDC_BIND_CAPTCHA_CODE_ERROR, m_labelCode);
    DDX_Control(dx, IDC_BIND_CAPTCHA_PICTURE_ERROR, m_labelPicture);
    DDX_Control(dx, IDC_BIND_CAPTCHA_NO_CONNECTION, m_labelNoConnection);
}

// OnNext stops without any message when this is false; tests override it.
bool CDialog_bind_captcha::TokenReady() {
    return EnsureDeviceLogin(m_device, true);
}

BOOL CDialog_bind_captcha::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editCode, L"请输入校验码");
    Placeholder(m_editPicture, L"请输入验证码");
    // The three error labels share the red label font; they stay hidden until ShowLabel fills one.
    for (CStaticEx* label : {&m_labelNoConnection, &m_labelCode, &m_labelPicture})
        LabelFont(*label, kLabelRed);
    m_staticSerial.SetWindowText(CString(m_device.GroupedSerial().c_str()));
    LabelFont(m_staticDestination, kLabelRed);
    m_staticDestination.SetWindowText(CString());
    // Where the code goes and whether the picture is due come together; a code is sent at once when
    // no countdown of an earlier one runs.
    const bool send = !ResumeCountdown(m_btnSend, m_countdown, kTimerCountdown);
    // The account and machine code are converted before the step, so the work done in the step
    // reads no member of this dialog.
    RunStep<OpeningAnswer>(
        {&m_btnNext, &m_btnSend},
        [account = Ansi(m_strAccount), machine = MachineCode()] {
            OpeningAnswer a;
            a.info = eCloud_getAccountInfo(account.c_str(), machine.c_str(), a.email, 128, a.phone, 128);
            // Terminates both buffers in case the call filled all 128 bytes, so MaskedDestination
            // and SendCheckCode always get C strings.
            a.email[127] = a.phone[127] = '\0';
            uint32_t count = 0;
            // A failed count query counts as no failures, so the picture stays hidden; with a
            // count of 3 or more it shows from the start.
            a.pictureDue = eCloud_getErrorTimes("bind", &count) == NQLCOMM_CLOUD_OK && count >= 3;
            return a;
        },
        [this, send](OpeningAnswer a) { ShowOpening(a, send); });
    PlainInput(m_editCode, 6);
    PlainInput(m_editPicture, 4);
    m_btnNext.SetFocus();
    // Posted rather than sent, so the edits get them after initialisation has finished and focus
    // has gone to Next.
    m_editCode.PostMessage(WM_KILLFOCUS, 0, 0);
    m_editPicture.PostMessage(WM_KILLFOCUS, 0, 0);
    // FALSE because focus was set above; TRUE would let the dialog move it to the first control.
    return FALSE;
}

void CDialog_bind_captcha::ShowOpening(const OpeningAnswer& a, bool send) {
    // Any refusal of the account information ends the dialog, so a send never goes to stale or
    // empty addresses.
    if (a.info == NQLCOMM_CLOUD_OK) {
        // Copies the whole 128-byte buffers, already terminated at 127 by the step.
        std::memcpy(m_szEmail, a.email, sizeof m_szEmail);
        std::memcpy(m_szPhone, a.phone, sizeof m_szPhone);
        m_staticDestination.SetWindowText(MaskedDestination(m_szEmail, m_szPhone));
    } else {
        // Both addresses are emptied so OnSendCode refuses to send while the dialog waits to
        // close.
        m_szEmail[0] = m_szPhone[0] = '\0';
        m_nInfoError = static_cast<int>(a.info);
        // About a second later OnTimer shows the saved code and cancels the dialog with m_nResult
        // 1.
        SetTimer(kTimerInfoError, 1000, nullptr);
    }
    if (a.pictureDue) {
        RefreshPicCaptcha();
        ShowPictureCaptcha();
    }
    // A send needs both the absence of a running countdown (send) and the account information, so
    // a refused lookup never sends.
    if (send && a.info == NQLCOMM_CLOUD_OK) OnSendCode();
}

void CDialog_bind_captcha::ShowPictureCaptcha() {
    CRect label;
    m_labelPicture.GetWindowRect(&label);
    ScreenToClient(&label);
    // Next moves below the picture's error label to make room for the picture row; only its
    // position changes.
    m_btnNext.SetWindowPos(nullptr, label.left - 52, label.bottom + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_btnPicture.ShowWindow(SW_SHOW);
    m_editPicture.ShowWindow(SW_SHOW);
    // From here OnNext demands picture text, and the refusals in ShowBindAnswer load a fresh
    // picture.
    m_bPicCaptcha = 1;
}

void CDialog_bind_captcha::RefreshPicCaptcha() {
    // "bind" is the same name under which ShowOpening reads the failure count.
    RefreshPicture(m_btnPicture, "bind", &m_imgBackground);
}

void CDialog_bind_captcha::OnSendCode() {
    // Nowhere to send to until the account's information came (a refusal closes the dialog).
    if (m_szEmail[0] == '\0' && m_szPhone[0] == '\0') return;
    // The countdown started here advances on kTimerCountdown ticks in OnTimer.
    SendCheckCode(m_szEmail, m_szPhone, "bind", m_btnSend, m_countdown, kTimerCountdown, false);
}

void CDialog_bind_captcha::OnNext() {
    // While a step runs, Next does nothing, so a second binding cannot start before the first one
    // answers.
    if (StepRunning()) return;
    CString code = TextWithout(m_editCode);
    const CString picture = TextWithout(m_editPicture);
    if (code.IsEmpty()) return ShowLabel(m_labelCode, L"请输入校验码");
    // The code is moved into the shared secret and the CString is wiped before the picture and
    // token checks, so an early return leaves no plain copy in code.
    const std::shared_ptr<SecretText> sharedCode = AnsiSecret(code);
    Wipe(code);
    if (m_bPicCaptcha && picture.IsEmpty()) return ShowLabel(m_labelPicture, L"请输入验证码");
    // A token that is not ready ends the click without a label; the user may press Next again.
    if (!TokenReady()) return;
    struct Bound {
        uint32_t answer = 0, count = 0;
    };
    std::string password = Ansi(m_strPassword);
    // The token's handle and serial are read on its sequence, where they change.
    RunStep<Bound>(
        {&m_btnNext},
        [device = &m_device, account = Ansi(m_strAccount), code = sharedCode, secret = ShareSecret(password),
         machine = MachineCode(), picture = Ansi(picture)] {
            Bound bound;
            // The call also reports the failure count that ShowBindAnswer uses to bring up the
            // picture.
            bound.answer = eCloud_bindDevice(device->Handle(), device->SerialAnsi().c_str(), account.c_str(),
                                             code->text.c_str(), secret->text.c_str(), machine.c_str(),
                                             picture.c_str(), &bound.count);
            return bound;
        },
        [this](Bound bound) { ShowBindAnswer(bound.answer, bound.count); });
}

void CDialog_bind_captcha::ShowBindAnswer(uint32_t answer, uint32_t count) {
    // m_nResult 0 together with IDOK makes the flow show the success page.
    if (answer == NQLCOMM_CLOUD_OK) {
        m_nResult = 0;
        EndDialog(IDOK);
        return;
    }
    // When this answer leaves the failure count at 3, the picture row appears before the answer's
    // own label is shown.
    if (count == 3) {
        RefreshPicCaptcha();
        ShowPictureCaptcha();
    }
    // Each answer code picks the label and text to show; a code without a case gets CodeMessage
    // with the code in hex.
    switch (answer) {
        case 1:
            ShowLabel(m_labelNoConnection, L"登陆失败");
            // A picture already shown is replaced after this refusal, as after answers 5, 6 and
            // unknown codes, but not after 3, 4 or 7.
            if (m_bPicCaptcha) RefreshPicCaptcha();
            break;
        case 3:
            ShowLabel(m_labelCode, L"校验码错误或已过期");
            break;
        case 4:
            ShowLabel(m_labelNoConnection, kNoConnection);
            break;
        case 5:
            ShowLabel(m_labelPicture, L"请输入正确的验证码");
            if (m_bPicCaptcha) RefreshPicCaptcha();
            break;
        case 6:
            ShowLabel(m_labelNoConnection, L"账号已锁定");
            if (m_bPicCaptcha) RefreshPicCaptcha();
            break;
        case 7:
            ShowLabel(m_labelNoConnection, L"设备状态错误,请重试");
            // Closing in three seconds: no second binding may start meanwhile.
            m_btnNext.EnableWindow(FALSE);
            // The timer ticks each second; OnTimer counts m_nTicks down from 3 and closes on the
            // third tick.
            SetTimer(kTimerStateError, 1000, nullptr);
            break;
        default:
            CodeMessage(m_hWnd, answer, L"出错啦，请再尝试一次\r\n错误代码：0x%08X。");
            if (m_bPicCaptcha) RefreshPicCaptcha();
            break;
    }
}

void CDialog_bind_captcha::OnTimer(UINT_PTR id) {
    switch (id) {
        case kTimerCountdown:
            TickCountdown(m_btnSend, m_countdown, kTimerCountdown);
            break;
        case kTimerInfoError:
            // This timer is one-shot: it is killed on its first tick before the message box shows.
            KillTimer(kTimerInfoError);
            CodeMessage(m_hWnd, static_cast<uint32_t>(m_nInfoError));
            m_nResult = 1;
            OnCancel();
            break;
        case kTimerStateError:
            // With m_nTicks at 3, the ticks leave 2 and 1 and do nothing; the third reaches 0,
            // kills the timer and cancels with m_nResult 1.
            if (--m_nTicks > 0) break;
            KillTimer(kTimerStateError);
            m_nResult = 1;
            OnCancel();
            break;
        default:
            // Timer ids this dialog did not set get the default handling.
            Default();
            break;
    }
}

void CDialog_bind_captcha::OnDestroy() {
    // All three timers are killed so that none can fire at a window being destroyed.
    KillTimer(kTimerCountdown);
    KillTimer(kTimerInfoError);
    KillTimer(kTimerStateError);
    CAccountFormDialog::OnDestroy();
}

// ---- CDialog_bind_success ----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_bind_success, CAccountFormDialog)
END_MESSAGE_MAP()

CDialog_bind_success::CDialog_bind_success(const DeviceContext& device)
    : CAccountFormDialog(IDD_BIND_SUCCESS, {}), m_device(device) {}

void CDialog_bind_success::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnDone);
    DDX_Control(dx, IDC_BIND_SUCCESS_SERIAL_CAPTION, m_staticSerialCaption);
    DDX_Control(dx, IDC_BIND_SUCCESS_SERIAL, m_staticSerial);
    DDX_Control(dx, IDC_BIND_SUCCESS_RESULT, m_staticResult);
    DDX_Control(dx, IDC_BIND_SUCCESS_RESULT_BACKUP, m_staticResultBackup);
}

BOOL CDialog_bind_success::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    for (CStaticEx* label : {&m_staticSerialCaption, &m_staticSerial}) LabelFont(*label, RGB(0, 0, 0));
    m_staticSerial.SetWindowText(CString(m_device.GroupedSerial().c_str()));
    // Mode 1 shows the plain success text and mode 2 the backup text, each in the other's place
    // hidden; any other mode shows the red failure text.
    if (m_nMode == 1 || m_nMode == 2) {
        CStaticEx& shown = m_nMode == 1 ? m_staticResult : m_staticResultBackup;
        (m_nMode == 1 ? m_staticResultBackup : m_staticResult).ShowWindow(SW_HIDE);
        ResultFont(shown, kResultGreen);
        ShowLabel(shown, m_nMode == 1 ? L"恭喜您，绑定成功！" : L"恭喜您，绑定成功，马上进入数据备份吧！");
        // Clears the global on which each captcha dialog's Countdown is built, only after a
        // success.
        g_tLastBindCaptcha = 0;
    } else {
        m_staticResultBackup.ShowWindow(SW_HIDE);
        ResultFont(m_staticResult, kLabelRed);
        // The failure text always goes in m_staticResult, with the backup label hidden.
        ShowLabel(m_staticResult, L"绑定失败！");
    }
    // TRUE lets the dialog put focus on its default control.
    return TRUE;
}
