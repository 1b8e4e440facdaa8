/*
 * Wires the three sign-up steps to their controls and to the "register" purpose. CDlg_Register
 * refuses accounts the cloud already knows. CDlg_Register_10 submits through the e-mail or the
 * mobile registration and maps each answer. CDlg_Register_20 counts three seconds on its own timer
 * and then ends with IDOK. The first two set m_nBackToLogin to 2 for the link back to the login.
 * The first and last share g_tLastRegisterCaptcha, which the last clears.
 */
#include "register_dialogs.h"

#include "NQLComm.h"
#include "client_globals.h"
#include "resource.h"

using namespace first_gen;

namespace {

// Timer id of CDlg_Register_20's countdown.
constexpr UINT_PTR kTimer = 1;

}  // namespace

// ---- CDlg_Register -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register, CCodeCheckDialog)
ON_COMMAND(IDC_REGISTER_SEND, &CDlg_Register::OnSend)
ON_NOTIFY(NM_CLICK, IDC_REGISTER_LOGIN_LINK, &CDlg_Register::OnLoginLink)
ON_NOTIFY(NM_RETURN, IDC_REGISTER_LOGIN_LINK, &CDlg_Register::OnLoginLink)
ON_EN_CHANGE(IDC_REGISTER_ACCOUNT, &CDlg_Register::OnAccountChange)
ON_EN_CHANGE(IDC_REGISTER_CODE, &CDlg_Register::OnCodeChange)
END_MESSAGE_MAP()

CDlg_Register::CDlg_Register()
    : CCodeCheckDialog({IDD_REGISTER, IDC_REGISTER_ACCOUNT, IDC_REGISTER_CODE, IDC_REGISTER_SEND,
                        IDC_REGISTER_ACCOUNT_ERROR, IDC_REGISTER_CODE_ERROR, IDC_REGISTER_NO_CONNECTION},
                       "register", g_tLastRegisterCaptcha, L"请输入手机号或邮箱") {}

const wchar_t* CDlg_Register::AccountRefusal(uint32_t exists, bool) const {
    // An existing account is the refusal here; any other answer lets the code go out.
    return exists == NQLCOMM_CLOUD_OK ? L"该手机号或邮箱已被注册" : nullptr;
}

void CDlg_Register::OnLoginLink(NMHDR*, LRESULT* result) {
    m_nBackToLogin = 2;
    OnCancel();
    *result = 0;
}

// ---- CDlg_Register_10 --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register_10, CNewPasswordDialog)
ON_NOTIFY(NM_CLICK, IDC_REGISTER_10_LOGIN_LINK, &CDlg_Register_10::OnLoginLink)
ON_NOTIFY(NM_RETURN, IDC_REGISTER_10_LOGIN_LINK, &CDlg_Register_10::OnLoginLink)
ON_EN_CHANGE(IDC_REGISTER_10_PASSWORD, &CDlg_Register_10::OnPasswordChange)
ON_EN_CHANGE(IDC_REGISTER_10_AGAIN, &CDlg_Register_10::OnAgainChange)
END_MESSAGE_MAP()

CDlg_Register_10::CDlg_Register_10()
    : CNewPasswordDialog(
          {IDD_REGISTER_10, IDC_REGISTER_10_PASSWORD, IDC_REGISTER_10_AGAIN, IDC_REGISTER_10_PASSWORD_ERROR,
           IDC_REGISTER_10_AGAIN_ERROR, IDC_REGISTER_10_NO_CONNECTION},
          true) {}

CNewPasswordDialog::Submission CDlg_Register_10::Submitter() const {
    return [](const Request& r) {
        // The captureless lambda converts to the Submission pointer; r.email picks the
        // registration call, and both calls take the same four ANSI strings.
        const auto registration = r.email ? eCloud_emailRegister : eCloud_mobileRegister;
        return registration(r.account.c_str(), r.code.c_str(), r.password.c_str(), r.machine.c_str());
    };
}

void CDlg_Register_10::ShowRegisterAnswer(uint32_t answer) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK:
            EndDialog(IDOK);
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            CodeRejected();
            break;
        // The account was registered after the code was sent: the system box is shown, then the
        // dialog ends with IDCANCEL.
        case NQLCOMM_CLOUD_REGISTERED:
            ::MessageBoxW(m_hWnd,
                          L"该手机号或邮箱已被注册。\r\n\r\n请重新输入手机号或邮箱，并获取相应校验码。",
                          L"Norqix", MB_OK);
            OnCancel();
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            ShowLabel(m_labelCloud, kNoConnection);
            break;
        default:
            // A refusal without a text of its own still tells the user that nothing was registered.
            CodeMessage(m_hWnd, answer);
            break;
    }
}

void CDlg_Register_10::OnLoginLink(NMHDR*, LRESULT* result) {
    m_nBackToLogin = 2;
    OnCancel();
    *result = 0;
}

// ---- CDlg_Register_20 --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register_20, CResultStepDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlg_Register_20::CDlg_Register_20()
    : CResultStepDialog(IDD_REGISTER_20, IDC_REGISTER_20_TEXT, g_tLastRegisterCaptcha) {}

void CDlg_Register_20::DoDataExchange(CDataExchange* dx) {
    CResultStepDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_REGISTER_20_COUNTDOWN, m_staticCountdown);
}

BOOL CDlg_Register_20::OnInitDialog() {
    CResultStepDialog::OnInitDialog();
    LabelFont(m_staticCountdown, RGB(0, 0, 0));
    // Now() counts whole seconds; OnTimer measures from this point rather than counting ticks.
    m_tOpened = Now();
    SetTimer(kTimer, 1000, nullptr);
    return TRUE;
}

void CDlg_Register_20::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    // The subtraction is signed 64-bit, so a Now() below m_tOpened gives a negative elapsed rather
    // than a wrapped unsigned value.
    const int64_t elapsed = static_cast<int64_t>(Now()) - m_tOpened;
    // Ticks come about a second apart: elapsed 1 shows 2, elapsed 2 shows 1, and the first tick
    // that reads 3 ends the dialog.
    if (elapsed > 2) {
        KillTimer(kTimer);
        EndDialog(IDOK);
        return;
    }
    CString text;
    text.Format(L"%d 秒后将进行设备绑定。", static_cast<int>(3 - elapsed));
    m_staticCountdown.SetWindowText(text);
}
