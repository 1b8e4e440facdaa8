#include "reset_password_dialogs.h"

#include "NQLComm.h"
#include "client_globals.h"
#include "resource.h"

using namespace first_gen;

namespace {

constexpr UINT_PTR kTimer = 1;

bool IsAccount(const CString& account) {
    return isValidPhoneNumber(account.GetString()) || isValideMail(account.GetString());
}

}  // namespace

// ---- CDialog_ResetPassword_1 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_1, CAccountFormDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(IDC_RESET_PASSWORD_1_SEND, &CDialog_ResetPassword_1::OnSend)
ON_EN_CHANGE(IDC_RESET_PASSWORD_1_ACCOUNT, &CDialog_ResetPassword_1::OnAccountChange)
ON_EN_CHANGE(IDC_RESET_PASSWORD_1_CODE, &CDialog_ResetPassword_1::OnCodeChange)
END_MESSAGE_MAP()

CDialog_ResetPassword_1::CDialog_ResetPassword_1()
    : CAccountFormDialog(IDD_RESET_PASSWORD_1,
                         {IDC_RESET_PASSWORD_1_ACCOUNT_ERROR, IDC_RESET_PASSWORD_1_CODE_ERROR,
                          IDC_RESET_PASSWORD_1_NO_CONNECTION}) {}

void CDialog_ResetPassword_1::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_ACCOUNT, m_editAccount);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_CODE, m_editCode);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_SEND, m_btnSend);
    DDX_Control(dx, IDOK, m_btnNext);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_ACCOUNT_ERROR, m_labelAccount);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_CODE_ERROR, m_labelCode);
    DDX_Control(dx, IDC_RESET_PASSWORD_1_NO_CONNECTION, m_labelNoConnection);
}

BOOL CDialog_ResetPassword_1::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editAccount, L"请输入注册的手机号或邮箱");
    Placeholder(m_editCode, L"请输入校验码");
    for (CStaticEx* label : {&m_labelAccount, &m_labelCode, &m_labelNoConnection})
        LabelFont(*label, kLabelRed);
    ResumeCountdown(m_btnSend, m_countdown, kTimer);
    PlainInput(m_editAccount, 50);
    PlainInput(m_editCode, 6);
    return TRUE;
}

bool CDialog_ResetPassword_1::ReadAccount() {
    m_strAccount = TextWithout(m_editAccount);
    if (m_strAccount.IsEmpty()) {
        ShowLabel(m_labelAccount, L"请输入手机号或邮箱");
        return false;
    }
    if (!IsAccount(m_strAccount)) {
        ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
        return false;
    }
    return true;
}

void CDialog_ResetPassword_1::OnSend() {
    WaitCursor wait;
    HideAll({&m_labelAccount, &m_labelNoConnection});
    if (!ReadAccount()) return;
    const std::string account = Ansi(m_strAccount);
    const bool mobile = isValidPhoneNumber(m_strAccount.GetString()) != 0;
    const uint32_t exists = eCloud_checkAccountExist(account.c_str());
    if (exists == NQLCOMM_CLOUD_NO_CONNECTION) {
        m_labelNoConnection.ShowWindow(SW_SHOW);
        return;
    }
    if (exists != NQLCOMM_CLOUD_OK) {
        ShowLabel(m_labelAccount,
                  !mobile && exists == NQLCOMM_CLOUD_NO_ACCOUNT ? L"用户不存在" : L"未能匹配到账户信息");
        return;
    }
    const uint32_t sent = eCloud_sendCaptcha(mobile ? "" : account.c_str(), mobile ? account.c_str() : "",
                                             "reset", &m_countdown.wait);
    if (sent != NQLCOMM_CLOUD_OK) {
        CodeMessage(m_hWnd, sent);
        OnCancel();
        return;
    }
    StartCountdown(m_btnSend, m_countdown, kTimer, true);
}

void CDialog_ResetPassword_1::OnOK() {
    WaitCursor wait;
    HideAll({&m_labelAccount, &m_labelNoConnection, &m_labelCode});
    if (!ReadAccount()) return;
    m_strCode = TextWithout(m_editCode);
    if (m_strCode.IsEmpty()) return ShowLabel(m_labelCode, L"请输入校验码");
    ShowCheckAnswer(eCloud_checkCaptcha(Ansi(m_strAccount).c_str(), Ansi(m_strCode).c_str(), "reset"));
}

void CDialog_ResetPassword_1::ShowCheckAnswer(uint32_t answer) {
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

void CDialog_ResetPassword_1::OnTimer(UINT_PTR id) {
    if (id == kTimer)
        TickCountdown(m_btnSend, m_countdown, kTimer);
    else
        Default();
}

void CDialog_ResetPassword_1::OnDestroy() {
    KillTimer(kTimer);
    CAccountFormDialog::OnDestroy();
}

// ---- CDialog_ResetPassword_2 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_2, CAccountFormDialog)
ON_WM_TIMER()
ON_EN_CHANGE(IDC_RESET_PASSWORD_2_NEW, &CDialog_ResetPassword_2::OnNewChange)
ON_EN_CHANGE(IDC_RESET_PASSWORD_2_AGAIN, &CDialog_ResetPassword_2::OnAgainChange)
END_MESSAGE_MAP()

CDialog_ResetPassword_2::CDialog_ResetPassword_2()
    : CAccountFormDialog(IDD_RESET_PASSWORD_2,
                         {IDC_RESET_PASSWORD_2_NEW_ERROR, IDC_RESET_PASSWORD_2_AGAIN_ERROR,
                          IDC_RESET_PASSWORD_2_CLOUD_ERROR}) {}

CDialog_ResetPassword_2::~CDialog_ResetPassword_2() {
    Wipe(m_strCode);
}

void CDialog_ResetPassword_2::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_RESET_PASSWORD_2_NEW, m_editNew);
    DDX_Control(dx, IDC_RESET_PASSWORD_2_AGAIN, m_editAgain);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_RESET_PASSWORD_2_NEW_ERROR, m_labelNew);
    DDX_Control(dx, IDC_RESET_PASSWORD_2_AGAIN_ERROR, m_labelAgain);
    DDX_Control(dx, IDC_RESET_PASSWORD_2_CLOUD_ERROR, m_labelCloud);
}

BOOL CDialog_ResetPassword_2::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editNew, L"请输入密码");
    Placeholder(m_editAgain, L"请输入确认密码");
    for (CStaticEx* label : {&m_labelNew, &m_labelAgain, &m_labelCloud}) LabelFont(*label, kLabelRed);
    PlainInput(m_editNew, 20);
    PlainInput(m_editAgain, 20);
    return TRUE;
}

void CDialog_ResetPassword_2::OnNewChange() {
    m_labelNew.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editNew);
}

void CDialog_ResetPassword_2::OnAgainChange() {
    m_labelAgain.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editAgain);
}

void CDialog_ResetPassword_2::OnOK() {
    WaitCursor wait;
    HideAll({&m_labelNew, &m_labelAgain});
    CString password = TextWithout(m_editNew);
    CString again = TextWithout(m_editAgain);
    struct Wiper {
        CString& a;
        CString& b;
        ~Wiper() {
            Wipe(a);
            Wipe(b);
        }
    } wiper{password, again};
    if (password.IsEmpty()) return ShowLabel(m_labelNew, L"密码不能为空");
    if (!isValidPassword(password.GetString()))
        return ShowLabel(m_labelNew, L"请输入6～20个字符，区分大小写");
    if (again.IsEmpty()) return ShowLabel(m_labelAgain, L"请输入确认密码");
    if (password != again) return ShowLabel(m_labelAgain, L"两次密码不一致");
    std::string secret = Ansi(password);
    const uint32_t answer = eCloud_resetPassword(Ansi(m_strAccount).c_str(), Ansi(m_strCode).c_str(),
                                                 secret.c_str(), MachineCode().c_str());
    Wipe(secret);
    ShowResetAnswer(answer);
}

void CDialog_ResetPassword_2::ShowResetAnswer(uint32_t answer) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK:
            EndDialog(IDOK);
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            ShowLabel(m_labelCloud, L"校验码错误或已过期。请重新获取校验码并输入。");
            SetTimer(kTimer, 1000, nullptr);
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            ShowLabel(m_labelCloud, kNoConnection);
            break;
        default:
            TextMessage(m_hWnd, L"未知错误");
            break;
    }
}

void CDialog_ResetPassword_2::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    if (--m_nTicks > 0) return;
    KillTimer(kTimer);
    m_nBackToLogin = 2;
    OnCancel();
}

// ---- CDialog_ResetPassword_3 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_3, CAccountFormDialog)
END_MESSAGE_MAP()

CDialog_ResetPassword_3::CDialog_ResetPassword_3() : CAccountFormDialog(IDD_RESET_PASSWORD_3, {}) {}

void CDialog_ResetPassword_3::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_RESET_PASSWORD_3_TEXT, m_staticText);
}

BOOL CDialog_ResetPassword_3::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    ResultFont(m_staticText, kResultGreen);
    m_staticText.SetWindowText(L"恭喜您，重置成功！");
    g_tLastResetCaptcha = 0;
    return TRUE;
}
