/*
 * Collects the new password twice, checks it on the dialog's thread, and hands it, with the first
 * step's account and code, to the subclass's Submitter through RunStep; ShowAnswer then reacts to
 * the cloud's answer. Every copy of the code and the password is wiped: the dialog's code on
 * destruction, the typed pair on leaving OnOK, and the request once its last owner lets go.
 */
#include "new_password_dialog.h"

#include "NQLComm.h"

using namespace first_gen;

namespace {

constexpr UINT_PTR kTimer = 1;

}  // namespace

BEGIN_MESSAGE_MAP(CNewPasswordDialog, CAccountFormDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

CNewPasswordDialog::CNewPasswordDialog(const NewPasswordControls& controls, bool clearCloud)
    : CAccountFormDialog(controls.dialog, {controls.passwordError, controls.againError, controls.cloudError}),
      controls_(controls),
      clearCloud_(clearCloud) {}

CNewPasswordDialog::~CNewPasswordDialog() {
    Wipe(m_strCode);
}

CNewPasswordDialog::Request::~Request() {
    Wipe(code);
    Wipe(password);
}

void CNewPasswordDialog::DoDataExchange(CDataExchange* dx) {
    CAccountFormDialog::DoDataExchange(dx);
    const NewPasswordControls& c = controls_;
    BindControls(dx, {c.password, c.again, IDOK, c.passwordError, c.againError, c.cloudError},
                 {&m_editPassword, &m_editAgain, &m_btnOK, &m_labelPassword, &m_labelAgain, &m_labelCloud});
}

BOOL CNewPasswordDialog::OnInitDialog() {
    CAccountFormDialog::OnInitDialog();
    Placeholder(m_editPassword, L"请输入密码");
    Placeholder(m_editAgain, L"请输入确认密码");
    for (CStaticEx* label : {&m_labelPassword, &m_labelAgain, &m_labelCloud}) LabelFont(*label, kLabelRed);
    PlainInput(m_editPassword, 20);
    PlainInput(m_editAgain, 20);
    return TRUE;
}

void CNewPasswordDialog::OnPasswordChange() {
    m_labelPassword.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editPassword);
}

void CNewPasswordDialog::OnAgainChange() {
    m_labelAgain.ShowWindow(SW_HIDE);
    ApplyPasswordRule(m_editAgain);
}

void CNewPasswordDialog::OnOK() {
    if (StepRunning()) return;
    HideAll({&m_labelPassword, &m_labelAgain});
    if (clearCloud_) m_labelCloud.ShowWindow(SW_HIDE);
    CString password = TextWithout(m_editPassword);
    CString again = TextWithout(m_editAgain);
    // Wipes both typed strings on every way out of OnOK, including each early return after a
    // refused input.
    struct Wiper {
        CString& a;
        CString& b;
        ~Wiper() {
            Wipe(a);
            Wipe(b);
        }
    } wiper{password, again};
    // The checks run in this order and stop at the first failure, so each try shows a single
    // label.
    if (password.IsEmpty()) return ShowLabel(m_labelPassword, L"密码不能为空");
    if (!isValidPassword(password.GetString()))
        return ShowLabel(m_labelPassword, L"请输入6～20个字符，区分大小写");
    if (again.IsEmpty()) return ShowLabel(m_labelAgain, L"请输入确认密码");
    if (password != again) return ShowLabel(m_labelAgain, L"两次密码不一致");
    // Shared ownership keeps the request alive for the query lambda after OnOK returns; Request's
    // destructor wipes the code and the password when the last owner releases it.
    auto request = std::make_shared<Request>();
    request->account = Ansi(m_strAccount);
    request->code = Ansi(m_strCode);
    request->password = Ansi(password);
    request->machine = MachineCode();
    request->email = m_bEmail != 0;
    RunStep<uint32_t>(
        {&m_btnOK}, [submit = Submitter(), request] { return submit(*request); },
        [this](uint32_t answer) { ShowAnswer(answer); });
}

void CNewPasswordDialog::CodeRejected() {
    ShowLabel(m_labelCloud, L"校验码错误或已过期。请重新获取校验码并输入。");
    // The one-second ticks count m_nTicks down: starting from 3, the third tick reaches 0 and
    // closes the dialog.
    SetTimer(kTimer, 1000, nullptr);
}

void CNewPasswordDialog::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    if (--m_nTicks > 0) return;
    KillTimer(kTimer);
    // The same 2 that the sign-up's login link sets before cancelling.
    m_nBackToLogin = 2;
    OnCancel();
}
