#include "register_dialogs.h"

#include "NQLComm.h"
#include "client_globals.h"
#include "resource.h"

using namespace first_gen;

namespace {

constexpr UINT_PTR kTimer = 1;

}  // namespace

// ---- CDlg_Register -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register, CAccountFormDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(IDC_REGISTER_SEND, &CDlg_Register::OnSend)
ON_NOTIFY(NM_CLICK, IDC_REGISTER_LOGIN_LINK, &CDlg_Register::OnLoginLink)
ON_NOTIFY(NM_RETURN, IDC_REGISTER_LOGIN_LINK, &CDlg_Register::OnLoginLink)
ON_EN_CHANGE(IDC_REGISTER_ACCOUNT, &CDlg_Register::OnAccountChange)
ON_EN_CHANGE(IDC_REGISTER_CODE, &CDlg_Register::OnCodeChange)
END_MESSAGE_MAP()

CDlg_Register::CDlg_Register()
    : CAccountFormDialog(IDD_REGISTER,
                         {IDC_REGISTER_ACCOUNT_ERROR, IDC_REGISTER_CODE_ERROR, IDC_REGISTER_NO_CONNECTION}) {}

void CDlg_Register::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_REGISTER_ACCOUNT, m_editAccount);
    DDX_Control(dx, IDC_REGISTER_CODE, m_editCode);
    DDX_Control(dx, IDC_REGISTER_SEND, m_btnSend);
    DDX_Control(dx, IDOK, m_btnNext);
    DDX_Control(dx, IDC_REGISTER_ACCOUNT_ERROR, m_labelAccount);
    DDX_Control(dx, IDC_REGISTER_CODE_ERROR, m_labelCode);
    DDX_Control(dx, IDC_REGISTER_NO_CONNECTION, m_labelNoConnection);
}

BOOL CDlg_Register::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editAccount, L"请输入手机号或邮箱");
    Placeholder(m_editCode, L"请输入校验码");
    for (CStaticEx* label : {&m_labelAccount, &m_labelCode, &m_labelNoConnection})
        LabelFont(*label, kLabelRed);
    ResumeCountdown(m_btnSend, m_countdown, kTimer);
    PlainInput(m_editAccount, 50);
    PlainInput(m_editCode, 6);
    return TRUE;
}

bool CDlg_Register::ReadAccount() {
    m_strAccount = TextWithout(m_editAccount);
    if (m_strAccount.IsEmpty()) {
        ShowLabel(m_labelAccount, L"请输入手机号或邮箱");
        return false;
    }
    if (!isValidPhoneNumber(m_strAccount.GetString()) && !isValideMail(m_strAccount.GetString())) {
        ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
        return false;
    }
    return true;
}

void CDlg_Register::OnSend() {
    WaitCursor wait;
    HideAll({&m_labelAccount, &m_labelNoConnection});
    if (!ReadAccount()) return;
    const std::string account = Ansi(m_strAccount);
    const uint32_t exists = eCloud_checkAccountExist(account.c_str());
    if (exists == NQLCOMM_CLOUD_OK) return ShowLabel(m_labelAccount, L"该手机号或邮箱已被注册");
    if (exists == NQLCOMM_CLOUD_NO_CONNECTION) {
        m_labelNoConnection.ShowWindow(SW_SHOW);
        return;
    }
    const bool mobile = isValidPhoneNumber(m_strAccount.GetString()) != 0;
    const uint32_t sent = eCloud_sendCaptcha(mobile ? "" : account.c_str(), mobile ? account.c_str() : "",
                                             "register", &m_countdown.wait);
    if (sent != NQLCOMM_CLOUD_OK) {
        CodeMessage(m_hWnd, sent);
        OnCancel();
        return;
    }
    StartCountdown(m_btnSend, m_countdown, kTimer, true);
}

void CDlg_Register::OnOK() {
    WaitCursor wait;
    HideAll({&m_labelAccount, &m_labelNoConnection, &m_labelCode});
    if (!ReadAccount()) return;
    m_strCode = TextWithout(m_editCode);
    if (m_strCode.IsEmpty()) return ShowLabel(m_labelCode, L"请输入校验码");
    ShowCheckAnswer(eCloud_checkCaptcha(Ansi(m_strAccount).c_str(), Ansi(m_strCode).c_str(), "register"));
}

void CDlg_Register::ShowCheckAnswer(uint32_t answer) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK:
            m_bEmail = isValidPhoneNumber(m_strAccount.GetString()) ? 0 : 1;
            EndDialog(IDOK);
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            ShowLabel(m_labelCode, L"校验码错误或已过期");
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            m_labelNoConnection.ShowWindow(SW_SHOW);
            break;
        default:
            // Only an accepted code leads on; any other answer is an error the user is told about.
            CodeMessage(m_hWnd, answer);
            break;
    }
}

void CDlg_Register::OnLoginLink(NMHDR*, LRESULT* result) {
    m_nBackToLogin = 2;
    OnCancel();
    *result = 0;
}

void CDlg_Register::OnTimer(UINT_PTR id) {
    if (id == kTimer)
        TickCountdown(m_btnSend, m_countdown, kTimer);
    else
        Default();
}

void CDlg_Register::OnDestroy() {
    KillTimer(kTimer);
    CAccountFormDialog::OnDestroy();
}

// ---- CDlg_Register_10 --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register_10, CAccountFormDialog)
ON_WM_TIMER()
ON_NOTIFY(NM_CLICK, IDC_REGISTER_10_LOGIN_LINK, &CDlg_Register_10::OnLoginLink)
ON_NOTIFY(NM_RETURN, IDC_REGISTER_10_LOGIN_LINK, &CDlg_Register_10::OnLoginLink)
ON_EN_CHANGE(IDC_REGISTER_10_PASSWORD, &CDlg_Register_10::OnPasswordChange)
ON_EN_CHANGE(IDC_REGISTER_10_AGAIN, &CDlg_Register_10::OnAgainChange)
END_MESSAGE_MAP()

CDlg_Register_10::CDlg_Register_10()
    : CAccountFormDialog(IDD_REGISTER_10, {IDC_REGISTER_10_PASSWORD_ERROR, IDC_REGISTER_10_AGAIN_ERROR,
                                           IDC_REGISTER_10_NO_CONNECTION}) {}

CDlg_Register_10::~CDlg_Register_10() {
    Wipe(m_strCode);
}

void CDlg_Register_10::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_REGISTER_10_PASSWORD, m_editPassword);
    DDX_Control(dx, IDC_REGISTER_10_AGAIN, m_editAgain);
    DDX_Control(dx, IDOK, m_btnRegister);
    DDX_Control(dx, IDC_REGISTER_10_PASSWORD_ERROR, m_labelPassword);
    DDX_Control(dx, IDC_REGISTER_10_AGAIN_ERROR, m_labelAgain);
    DDX_Control(dx, IDC_REGISTER_10_NO_CONNECTION, m_labelNoConnection);
}

BOOL CDlg_Register_10::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editPassword, L"请输入密码");
    Placeholder(m_editAgain, L"请输入确认密码");
    for (CStaticEx* label : {&m_labelPassword, &m_labelAgain, &m_labelNoConnection})
        LabelFont(*label, kLabelRed);
    PlainInput(m_editPassword, 20);
    PlainInput(m_editAgain, 20);
    return TRUE;
}

void CDlg_Register_10::OnPasswordChange() {
    m_labelPassword.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editPassword);
}

void CDlg_Register_10::OnAgainChange() {
    m_labelAgain.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editAgain);
}

void CDlg_Register_10::OnOK() {
    WaitCursor wait;
    HideAll({&m_labelNoConnection, &m_labelPassword, &m_labelAgain});
    CString password = TextWithout(m_editPassword);
    CString again = TextWithout(m_editAgain);
    struct Wiper {
        CString& a;
        CString& b;
        ~Wiper() {
            Wipe(a);
            Wipe(b);
        }
    } wiper{password, again};
    if (password.IsEmpty()) return ShowLabel(m_labelPassword, L"密码不能为空");
    if (!isValidPassword(password.GetString()))
        return ShowLabel(m_labelPassword, L"请输入6～20个字符，区分大小写");
    if (again.IsEmpty()) return ShowLabel(m_labelAgain, L"请输入确认密码");
    if (password != again) return ShowLabel(m_labelAgain, L"两次密码不一致");
    std::string secret = Ansi(password);
    const std::string account = Ansi(m_strAccount), code = Ansi(m_strCode), machine = MachineCode();
    const uint32_t answer =
        m_bEmail ? eCloud_emailRegister(account.c_str(), code.c_str(), secret.c_str(), machine.c_str())
                 : eCloud_mobileRegister(account.c_str(), code.c_str(), secret.c_str(), machine.c_str());
    Wipe(secret);
    ShowRegisterAnswer(answer);
}

void CDlg_Register_10::ShowRegisterAnswer(uint32_t answer) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK:
            EndDialog(IDOK);
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            ShowLabel(m_labelNoConnection, L"校验码错误或已过期。请重新获取校验码并输入。");
            SetTimer(kTimer, 1000, nullptr);
            break;
        case NQLCOMM_CLOUD_REGISTERED:
            ::MessageBoxW(m_hWnd,
                          L"该手机号或邮箱已被注册。\r\n\r\n请重新输入手机号或邮箱，并获取相应校验码。",
                          L"Norqix", MB_OK);
            OnCancel();
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            ShowLabel(m_labelNoConnection, kNoConnection);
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

void CDlg_Register_10::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    if (--m_nTicks > 0) return;
    KillTimer(kTimer);
    m_nBackToLogin = 2;
    OnCancel();
}

// ---- CDlg_Register_20 --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlg_Register_20, CAccountFormDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CDlg_Register_20::CDlg_Register_20() : CAccountFormDialog(IDD_REGISTER_20, {}) {}

void CDlg_Register_20::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_REGISTER_20_TEXT, m_staticText);
    DDX_Control(dx, IDC_REGISTER_20_COUNTDOWN, m_staticCountdown);
}

BOOL CDlg_Register_20::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    ResultFont(m_staticText, kResultGreen);
    LabelFont(m_staticCountdown, RGB(0, 0, 0));
    g_tLastRegisterCaptcha = 0;
    m_tOpened = Now();
    SetTimer(kTimer, 1000, nullptr);
    return TRUE;
}

void CDlg_Register_20::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    const int64_t elapsed = static_cast<int64_t>(Now()) - m_tOpened;
    if (elapsed > 2) {
        KillTimer(kTimer);
        EndDialog(IDOK);
        return;
    }
    CString text;
    text.Format(L"%d 秒后将进行设备绑定。", static_cast<int>(3 - elapsed));
    m_staticCountdown.SetWindowText(text);
}
