/*
 * Wires the three password-reset steps to their controls and to the "reset" purpose, which keeps
 * its own last-send time in g_tLastResetCaptcha. The first step refuses accounts the cloud does
 * not know, the second submits through the reset call and maps its answers, and the third shows
 * the success text on the shared green result line.
 */
#include "reset_password_dialogs.h"

#include "NQLComm.h"
#include "client_globals.h"
#include "resource.h"

using namespace first_gen;

// ---- CDialog_ResetPassword_1 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_1, CCodeCheckDialog)
ON_COMMAND(IDC_RESET_PASSWORD_1_SEND, &CDialog_ResetPassword_1::OnSend)
ON_EN_CHANGE(IDC_RESET_PASSWORD_1_ACCOUNT, &CDialog_ResetPassword_1::OnAccountChange)
ON_EN_CHANGE(IDC_RESET_PASSWORD_1_CODE, &CDialog_ResetPassword_1::OnCodeChange)
END_MESSAGE_MAP()

CDialog_ResetPassword_1::CDialog_ResetPassword_1()
    : CCodeCheckDialog({IDD_RESET_PASSWORD_1, IDC_RESET_PASSWORD_1_ACCOUNT, IDC_RESET_PASSWORD_1_CODE,
                        IDC_RESET_PASSWORD_1_SEND, IDC_RESET_PASSWORD_1_ACCOUNT_ERROR,
                        IDC_RESET_PASSWORD_1_CODE_ERROR, IDC_RESET_PASSWORD_1_NO_CONNECTION},
                       "reset", g_tLastResetCaptcha, L"请输入注册的手机号或邮箱") {}

const wchar_t* CDialog_ResetPassword_1::AccountRefusal(uint32_t exists, bool mobile) const {
    // Unlike the sign-up, an existing account is what lets the code go out.
    if (exists == NQLCOMM_CLOUD_OK) return nullptr;
    // Only an e-mail address answered with NQLCOMM_CLOUD_NO_ACCOUNT gets the user-not-found text;
    // a mobile number, or any other answer, gets the no-match text.
    return !mobile && exists == NQLCOMM_CLOUD_NO_ACCOUNT ? L"用户不存在" : L"未能匹配到账户信息";
}

// ---- CDialog_ResetPassword_2 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_2, CNewPasswordDialog)
ON_EN_CHANGE(IDC_RESET_PASSWORD_2_NEW, &CDialog_ResetPassword_2::OnPasswordChange)
ON_EN_CHANGE(IDC_RESET_PASSWORD_2_AGAIN, &CDialog_ResetPassword_2::OnAgainChange)
END_MESSAGE_MAP()

// A new try leaves the cloud label as it is.
CDialog_ResetPassword_2::CDialog_ResetPassword_2()
    : CNewPasswordDialog({IDD_RESET_PASSWORD_2, IDC_RESET_PASSWORD_2_NEW, IDC_RESET_PASSWORD_2_AGAIN,
                          IDC_RESET_PASSWORD_2_NEW_ERROR, IDC_RESET_PASSWORD_2_AGAIN_ERROR,
                          IDC_RESET_PASSWORD_2_CLOUD_ERROR},
                         false) {}

CNewPasswordDialog::Submission CDialog_ResetPassword_2::Submitter() const {
    // Takes the same four fields as the sign-up; r.email is not read, since one reset call serves
    // both kinds of account.
    return [](const Request& r) {
        return eCloud_resetPassword(r.account.c_str(), r.code.c_str(), r.password.c_str(), r.machine.c_str());
    };
}

void CDialog_ResetPassword_2::ShowResetAnswer(uint32_t answer) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK:
            EndDialog(IDOK);
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            CodeRejected();
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            ShowLabel(m_labelCloud, kNoConnection);
            break;
        default:
            // Unlike the sign-up, an unexpected answer here gets one fixed text, without its code.
            TextMessage(m_hWnd, L"未知错误");
            break;
    }
}

// ---- CDialog_ResetPassword_3 -------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetPassword_3, CResultStepDialog)
END_MESSAGE_MAP()

CDialog_ResetPassword_3::CDialog_ResetPassword_3()
    : CResultStepDialog(IDD_RESET_PASSWORD_3, IDC_RESET_PASSWORD_3_TEXT, g_tLastResetCaptcha) {}

void CDialog_ResetPassword_3::DoDataExchange(CDataExchange* dx) {
    CResultStepDialog::DoDataExchange(dx);
    // The template's OK button is bound to m_btnOK; the base binds only the text line.
    DDX_Control(dx, IDOK, m_btnOK);
}

BOOL CDialog_ResetPassword_3::OnInitDialog() {
    CResultStepDialog::OnInitDialog();
    // Set after the base call, which gives the line its green font.
    m_staticText.SetWindowText(L"恭喜您，重置成功！");
    return TRUE;
}
