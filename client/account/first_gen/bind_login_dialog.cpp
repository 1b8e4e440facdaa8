/*
 * Runs the login step of binding. On opening it reads how many logins failed on this machine and
 * shows the picture captcha from the start at three or more. OnLogin checks the account's form and
 * asks the cloud whether it exists; OnAccountAnswer then checks the password and picture and calls
 * eCloud_Login. ShowLoginAnswer closes with IDOK on success or turns the refusal code into a label
 * through kLoginRefusals. The sign-up and forgot-password links hide this dialog, run their three
 * dialogs, set m_bShowAgain and cancel, so the flow may show a fresh login.
 */
#include "bind_login_dialog.h"

#include "NQLComm.h"
#include "PrefstoreAPI.h"
#include "client_globals.h"
#include "register_dialogs.h"
#include "reset_password_dialogs.h"
#include "resource.h"

using namespace first_gen;

namespace {

// One refusal code's label control, its text, and whether a new picture is loaded even when the
// picture row is hidden.
struct LoginRefusal {
    uint32_t code;
    int label;
    const wchar_t* text;
    bool alwaysNewPicture;
};

// Searched from the top for the answer's code; a code missing here is shown through CodeMessage.
constexpr LoginRefusal kLoginRefusals[] = {
    {1, IDC_BIND_LOGIN_PASSWORD_ERROR, L"登陆失败", false},
    {3, IDC_BIND_LOGIN_PICTURE_ERROR, L"验证码错误", true},
    {19, IDC_BIND_LOGIN_PASSWORD_ERROR, L"账户或密码错误，请重新输入", false},
    {20, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"请通过邮箱链接验证正式启用该用户（该用户未激活）", false},
    {21, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"账号没有登录权限", false},
    {22, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"用户已禁止使用该账户进行登录", false},
    {23, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"该用户已锁定，请通过密码找回解锁", false},
    {24, IDC_BIND_LOGIN_ACCOUNT_ERROR, L"该用户已停用", false},
};

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_bind_login, CAccountFormDialog)
ON_COMMAND(IDC_BIND_LOGIN_PICTURE, &CDialog_bind_login::RefreshPicCaptcha)
ON_EN_CHANGE(IDC_BIND_LOGIN_ACCOUNT, &CDialog_bind_login::OnAccountChange)
ON_EN_CHANGE(IDC_BIND_LOGIN_PASSWORD, &CDialog_bind_login::OnPasswordChange)
ON_NOTIFY(NM_CLICK, IDC_BIND_LOGIN_SIGN_UP, &CDialog_bind_login::OnSignUpLink)
ON_NOTIFY(NM_RETURN, IDC_BIND_LOGIN_SIGN_UP, &CDialog_bind_login::OnSignUpLink)
ON_NOTIFY(NM_CLICK, IDC_BIND_LOGIN_FORGOT, &CDialog_bind_login::OnForgotPasswordLink)
ON_NOTIFY(NM_RETURN, IDC_BIND_LOGIN_FORGOT, &CDialog_bind_login::OnForgotPasswordLink)
END_MESSAGE_MAP()

CDialog_bind_login::CDialog_bind_login()
    : CAccountFormDialog(IDD_BIND_LOGIN, {IDC_BIND_LOGIN_PASSWORD_ERROR, IDC_BIND_LOGIN_ACCOUNT_ERROR,
                                          IDC_BIND_LOGIN_NO_CONNECTION, IDC_BIND_LOGIN_PICTURE_ERROR}) {
    // The image is handed to RefreshPicture each time the picture captcha is loaded.
    LoadCaptchaBackground(m_imgBackground, L"RES\\progress_1.png");
}

CDialog_bind_login::~CDialog_bind_login() {
    Wipe(m_strPassword);
}

void CDialog_bind_login::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_BIND_LOGIN_ACCOUNT, m_editAccount);
    DDX_Control(dx, IDC_BIND_LOGIN_PASSWORD, m_editPassword);
    DDX_Control(dx, IDC_BIND_LOGIN_PICTURE_TEXT, m_editPicture);
    DDX_Control(dx, IDC_BIND_LOGIN_PICTURE, m_btnPicture);
    DDX_Control(dx, IDC_BIND_LOGIN_USER_ICON, m_iconUser);
    DDX_Control(dx, IDC_BIND_LOGIN_KEY_ICON, m_iconKey);
    DDX_Control(dx, IDC_BIND_LOGIN_ACCOUNT_ERROR, m_labelAccount);
    DDX_Control(dx, IDC_BIND_LOGIN_PASSWORD_ERROR, m_labelPassword);
    DDX_Control(dx, IDC_BIND_LOGIN_PICTURE_ERROR, m_labelPicture);
    DDX_Control(dx, IDC_BIND_LOGIN_NO_CONNECTION, m_labelNoConnection);
    DDX_Control(dx, IDOK, m_btnLogin);
}

BOOL CDialog_bind_login::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    m_iconUser.SetPicture(PrefstoreAPI::res_path(L"RES\\user.png").c_str());
    m_iconKey.SetPicture(PrefstoreAPI::res_path(L"RES\\key.png").c_str());
    Placeholder(m_editAccount, L"请输入手机号/邮箱");
    Placeholder(m_editPassword, L"请输入密码");
    Placeholder(m_editPicture, L"请输入验证码");
    // Posted rather than sent, so the edits get them after initialisation has finished and focus
    // has moved to Login.
    m_editAccount.PostMessage(WM_KILLFOCUS, 0, 0);
    m_editPassword.PostMessage(WM_KILLFOCUS, 0, 0);
    m_btnLogin.SetFocus();
    for (CStaticEx* label : {&m_labelPassword, &m_labelAccount, &m_labelPicture, &m_labelNoConnection})
        LabelFont(*label, kLabelRed);
    // After three failed logins on this machine the picture shows from the start.
    RunStep<uint32_t>(
        {&m_btnLogin},
        [] {
            uint32_t count = 0;
            // A failed query counts as no failures, so the picture stays hidden.
            return eCloud_getErrorTimes("login", &count) == NQLCOMM_CLOUD_OK ? count : 0;
        },
        [this](uint32_t count) {
            if (count < 3) return;
            RefreshPicCaptcha();
            ShowPictureCaptcha();
        });
    PlainInput(m_editAccount, 50);
    PlainInput(m_editPassword, 20);
    PlainInput(m_editPicture, 4);
    // FALSE because focus was set on Login above.
    return FALSE;
}

void CDialog_bind_login::ShowPictureCaptcha() {
    CRect label;
    m_labelPicture.GetWindowRect(&label);
    ScreenToClient(&label);
    // Login moves first; its rectangle is read only afterwards, so the two links are placed
    // relative to its new position.
    m_btnLogin.SetWindowPos(nullptr, label.left + 10, label.bottom + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect button;
    m_btnLogin.GetWindowRect(&button);
    ScreenToClient(&button);
    // Either link is moved only when the control exists.
    if (CWnd* signUp = GetDlgItem(IDC_BIND_LOGIN_SIGN_UP))
        signUp->SetWindowPos(nullptr, button.left + 10, button.bottom + 15, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (CWnd* forgot = GetDlgItem(IDC_BIND_LOGIN_FORGOT))
        forgot->SetWindowPos(nullptr, button.left + 210, button.bottom + 15, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_btnPicture.ShowWindow(SW_SHOW);
    m_editPicture.ShowWindow(SW_SHOW);
    // From here OnAccountAnswer demands picture text, and every refusal loads a fresh picture.
    m_bPicCaptcha = 1;
}

void CDialog_bind_login::RefreshPicCaptcha() {
    // "login" is the same name under which OnInitDialog reads the failure count.
    RefreshPicture(m_btnPicture, "login", &m_imgBackground);
}

void CDialog_bind_login::OnPasswordChange() {
    m_labelPassword.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editPassword);
}

void CDialog_bind_login::OnLogin() {
    // While a step runs, clicks are ignored, so only one query is in flight.
    if (StepRunning()) return;
    HideAll({&m_labelNoConnection, &m_labelPicture, &m_labelAccount, &m_labelPassword});
    m_strAccount = TextWithout(m_editAccount);
    // The previous password is wiped before the member takes the newly typed one.
    Wipe(m_strPassword);
    m_strPassword = TextWithout(m_editPassword);
    const CString picture = TextWithout(m_editPicture);
    // The account must be non-empty and pass either the phone or the email check before the cloud
    // is asked.
    if (m_strAccount.IsEmpty()) return ShowLabel(m_labelAccount, L"请输入手机号或邮箱");
    if (!isValidPhoneNumber(m_strAccount.GetString()) && !isValideMail(m_strAccount.GetString()))
        return ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
    // The picture text is captured by value, so the reply checks the text typed when Login was
    // pressed.
    RunStep<uint32_t>(
        {&m_btnLogin}, [account = Ansi(m_strAccount)] { return eCloud_checkAccountExist(account.c_str()); },
        [this, picture](uint32_t exists) { OnAccountAnswer(exists, picture); });
}

void CDialog_bind_login::OnAccountAnswer(uint32_t exists, const CString& picture) {
    // Missing account and no connection leave the dialog open with a label; any other failure ends
    // it with IDCANCEL, which the flow treats as kNone.
    if (exists == NQLCOMM_CLOUD_NO_ACCOUNT) return ShowLabel(m_labelAccount, L"账户不存在，请核对后重新登录");
    if (exists == NQLCOMM_CLOUD_NO_CONNECTION) return ShowLabel(m_labelNoConnection, kNoConnection);
    if (exists != NQLCOMM_CLOUD_OK) {
        CodeMessage(m_hWnd, exists);
        EndDialog(IDCANCEL);
        return;
    }
    // The password and picture are checked only after the account is known to exist.
    if (m_strPassword.IsEmpty()) return ShowLabel(m_labelPassword, L"请输入密码");
    if (m_bPicCaptcha && picture.IsEmpty()) return ShowLabel(m_labelPicture, L"请输入验证码");
    struct Answer {
        uint32_t answer = 0, count = 0;
    };
    std::string password = Ansi(m_strPassword);
    RunStep<Answer>(
        {&m_btnLogin},
        [account = Ansi(m_strAccount), machine = MachineCode(), secret = ShareSecret(password),
         code = Ansi(picture)] {
            Answer a;
            a.answer =
                eCloud_Login(account.c_str(), machine.c_str(), secret->text.c_str(), code.c_str(), &a.count);
            return a;
        },
        [this](Answer a) { ShowLoginAnswer(a.answer, a.count); });
}

void CDialog_bind_login::ShowLoginAnswer(uint32_t answer, uint32_t count) {
    // The picture row appears once, when the count reaches 3 while it is hidden; Invalidate
    // repaints after the controls moved.
    if (count == 3 && !m_bPicCaptcha) {
        RefreshPicCaptcha();
        ShowPictureCaptcha();
        Invalidate();
    }
    if (answer == NQLCOMM_CLOUD_OK) {
        EndDialog(IDOK);
        return;
    }
    // Only the member copy is wiped; the edit still holds the text and OnLogin reads it again on
    // the next try.
    Wipe(m_strPassword);
    if (answer == NQLCOMM_CLOUD_NO_CONNECTION) return ShowLabel(m_labelNoConnection, kNoConnection);
    // For example, answer 3 shows its text under the picture and always loads a new picture, while
    // 19 shows under the password and refreshes the picture only when it is shown.
    for (const LoginRefusal& refusal : kLoginRefusals) {
        if (refusal.code != answer) continue;
        if (CWnd* label = GetDlgItem(refusal.label)) ShowLabel(*label, refusal.text);
        if (refusal.alwaysNewPicture || m_bPicCaptcha) RefreshPicCaptcha();
        return;
    }
    // A refusal without a text of its own is still shown, with its code.
    CodeMessage(m_hWnd, answer);
    // After an unlisted code, a picture already shown is replaced.
    if (m_bPicCaptcha) RefreshPicCaptcha();
}

void CDialog_bind_login::Vanish() {
    CRect window;
    GetWindowRect(&window);
    // Without SWP_NOSIZE the window shrinks to zero size at its centre, so it is not seen while
    // the other dialogs run.
    SetWindowPos(nullptr, window.CenterPoint().x, window.CenterPoint().y, 0, 0, SWP_NOZORDER);
}

void CDialog_bind_login::OnSignUpLink(NMHDR*, LRESULT* result) {
    *result = 0;
    // Pending steps are dropped before the dialog is hidden and the modal sign-up dialogs run.
    DropSteps();
    Vanish();
    CDlg_Register first;
    CDlg_Register_10 second;
    CDlg_Register_20 third;
    // For example, a finished registration sets m_bShowAgain to 1; a step cancelled with
    // m_nBackToLogin 2 also asks for the login again, while any other cancel gives 0.
    if (first.DoModal() == IDOK) {
        second.m_strAccount = first.m_strAccount;
        second.m_strCode = first.m_strCode;
        second.m_bEmail = first.m_bEmail;
        if (second.DoModal() == IDOK) {
            third.DoModal();
            m_bShowAgain = 1;
        } else {
            m_bShowAgain = second.m_nBackToLogin == 2 ? 1 : 0;
        }
    } else {
        m_bShowAgain = first.m_nBackToLogin == 2 ? 1 : 0;
    }
    // The code from the first dialog is wiped once the chain is over.
    Wipe(first.m_strCode);
    // Cancel lets the flow read m_bShowAgain to decide whether to show a fresh login.
    OnCancel();
}

void CDialog_bind_login::OnForgotPasswordLink(NMHDR*, LRESULT* result) {
    *result = 0;
    DropSteps();
    Vanish();
    CDialog_ResetPassword_1 first;
    CDialog_ResetPassword_2 second;
    CDialog_ResetPassword_3 third;
    // Set to 0 first, because a cancelled first dialog here leaves it unchanged whatever its
    // m_nBackToLogin.
    m_bShowAgain = 0;
    if (first.DoModal() == IDOK) {
        second.m_strCode = first.m_strCode;
        second.m_strAccount = first.m_strAccount;
        if (second.DoModal() == IDOK) {
            third.DoModal();
            m_bShowAgain = 1;
        } else {
            m_bShowAgain = second.m_nBackToLogin == 2 ? 1 : 0;
        }
    }
    Wipe(first.m_strCode);
    OnCancel();
}
