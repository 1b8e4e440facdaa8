/*
 * Runs the token unlock on the window's thread while the cloud calls go to workers.
 * UnlockFlow::Start asks for the bind status; its reply opens either the not-bound notice or a
 * loop of CDialog_Unlock1 then CDialog_Unlock2. Each dialog posts a pair through its WindowTasks:
 * a worker lambda that captures only narrow copies of its inputs, and a reply that updates the
 * controls. OnDestroy drops pending replies. The first dialog hands the account and check code to
 * the second through their public members. g_tLastUnlockCaptcha is written when a code is sent and
 * read by the countdown.
 */
#include "unlock_dialogs.h"

#include <imm.h>

#include <cstring>
#include <span>
#include <string>

#include "PrefstoreAPI.h"
#include "account_device_resource.h"
#include "account_dialog_kit.h"
#include "bind_notices.h"
#include "client_globals.h"
#include "dialog_msg_box.h"
#include "device_context.h"
#include "machine_code.h"
#include "text/code_page.h"

// The countdown subtracts this from Now() instead of counting ticks. For example, a wait of 180
// with the code sent at t shows 170 left at t+10.
uint32_t g_tLastUnlockCaptcha = 0;

namespace {

// Both dialogs use timer id 1; each OnTimer passes any other id to Default.
constexpr UINT_PTR kTimer = 1;

// Converts through a fixed 512-byte buffer that starts zeroed, so the copy into narrow stops at
// the first NUL the conversion leaves.
std::string Ansi(const CString& text) {
    char buffer[512] = {};
    nqx::text::WideToCodePageField(buffer, text.GetString());
    std::string narrow = buffer;
    // The buffer carries check codes too.
    ::SecureZeroMemory(buffer, sizeof buffer);
    return narrow;
}

// The cloud's side of the dialog's steps, on a worker.
unlock::PictureAnswer FetchUnlockPicture() {
    // asked is set before the call, so a failed fetch is still told apart from a picture never
    // requested (the default PictureAnswer).
    unlock::PictureAnswer picture;
    picture.asked = true;
    wchar_t path[260] = {};
    // Asks for an 80 by 30 picture for "unlock" into a 260-character path buffer. The path is kept
    // only on OK and otherwise stays empty.
    picture.answer = eCloud_genPicCaptcha(80, 30, "unlock", path, 260);
    if (picture.answer == NQLCOMM_CLOUD_OK) picture.path = path;
    return picture;
}

// Whether the account exists, and its addresses; the second question only after a yes.
unlock::AccountAnswer CheckUnlockAccount(const std::string& account) {
    unlock::AccountAnswer answer;
    answer.exists = eCloud_checkAccountExist(account.c_str());
    // On any answer but OK, info keeps its default and email and phone stay zeroed; the second
    // call is never made.
    if (answer.exists != NQLCOMM_CLOUD_OK) return answer;
    // Sends this machine's code along. email and phone each get 128 bytes, the size of the
    // AccountAnswer arrays.
    answer.info =
        eCloud_getAccountInfo(account.c_str(), MachineCode().c_str(), answer.email, 128, answer.phone, 128);
    return answer;
}

// Both answers must be OK. Whenever this is false, ApplyAccountCheck also returns false, so the
// reply stops before reading any later result.
bool AccountChecked(const unlock::AccountAnswer& answer) {
    return answer.exists == NQLCOMM_CLOUD_OK && answer.info == NQLCOMM_CLOUD_OK;
}

constexpr uint32_t kNotBound = 18;

// The not-bound notice, or the two dialogs while the user goes round them.
void ShowUnlockDialogs(HWND owner, const DeviceContext& device, uint32_t bindStatus) {
    // Only a status equal to kNotBound shows the notice. Every other value, a failed check among
    // them, opens the dialogs.
    if (bindStatus == kNotBound) {
        CDialog_nobind notice;
        notice.m_pParentWnd = owner ? CWnd::FromHandle(owner) : nullptr;
        notice.DoModal();
        return;
    }
    // Cancelling either dialog ends the loop. The second dialog ends with IDOK only from its
    // timer, started after a wrong-code answer, so the user goes back to a fresh first dialog to
    // get a new check code.
    for (;;) {
        CDialog_Unlock1 first(device);
        if (first.DoModal() != IDOK) return;
        CDialog_Unlock2 second(device);
        second.m_strAccount = first.m_strAccount;
        second.m_strCode = first.m_strCode;
        // The first dialog's copy is wiped as soon as it is handed over; its destructor wipes it
        // again when the loop scope ends.
        first_gen::Wipe(first.m_strCode);
        if (second.DoModal() != IDOK) return;
    }
}

}  // namespace

using first_gen::kLabelRed;
using first_gen::Now;
using first_gen::Placeholder;
using first_gen::TextWithout;

// ---- CDialog_Unlock1 ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_Unlock1, CDialogEx2)
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(IDC_UNLOCK1_SEND, &CDialog_Unlock1::OnSend)
ON_COMMAND(IDC_UNLOCK1_PICTURE, &CDialog_Unlock1::OnPicture)
ON_EN_CHANGE(IDC_UNLOCK1_ACCOUNT, &CDialog_Unlock1::OnAccountChange)
ON_EN_CHANGE(IDC_UNLOCK1_CODE, &CDialog_Unlock1::OnCodeChange)
END_MESSAGE_MAP()

CDialog_Unlock1::CDialog_Unlock1(const DeviceContext& device) : CDialogEx2(IDD_UNLOCK_1), m_device(device) {
    // If loading fails the image stays null, and PictureBackground then gives SetImage no
    // background.
    first_gen::LoadCaptchaBackground(m_imgBackground, L"RES\\iconclose3.png");
}
CDialog_Unlock1::~CDialog_Unlock1() {
    first_gen::Wipe(m_strCode);
}

void CDialog_Unlock1::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnClose);
    DDX_Control(dx, IDC_UNLOCK1_SERIAL, m_staticSerial);
    DDX_Control(dx, IDC_UNLOCK1_ACCOUNT, m_editAccount);
    DDX_Control(dx, IDC_UNLOCK1_ACCOUNT_ERROR, m_labelAccount);
    DDX_Control(dx, IDC_UNLOCK1_CODE, m_editCode);
    DDX_Control(dx, IDC_UNLOCK1_SEND, m_btnSend);
    DDX_Control(dx, IDC_UNLOCK1_CODE_ERROR, m_labelCode);
    DDX_Control(dx, IDC_UNLOCK1_PICTURE_TEXT, m_editPicture);
    DDX_Control(dx, IDC_UNLOCK1_PICTURE, m_btnPicture);
    DDX_Control(dx, IDC_UNLOCK1_PICTURE_ERROR, m_labelPicture);
    DDX_Control(dx, IDC_UNLOCK1_NO_CONNECTION, m_labelNoConnection);
    DDX_Control(dx, IDOK, m_btnNext);
}

BOOL CDialog_Unlock1::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    Placeholder(m_editAccount, L"请输入手机号/邮箱");
    Placeholder(m_editCode, L"请输入校验码");
    Placeholder(m_editPicture, L"请输入验证码");
    // Detaches the input method from all three edits, so text reaches them only as direct
    // keystrokes.
    for (CEditEx* edit : {&m_editAccount, &m_editCode, &m_editPicture})
        ::ImmAssociateContext(edit->m_hWnd, nullptr);
    // The caps are 50 characters for the account, 6 for the check code and 4 for the picture text.
    m_editAccount.SendMessage(EM_LIMITTEXT, 50, 0);
    m_editCode.SendMessage(EM_LIMITTEXT, 6, 0);
    m_editPicture.SendMessage(EM_LIMITTEXT, 4, 0);
    for (CStaticEx* label : {&m_labelNoConnection, &m_labelAccount, &m_labelCode, &m_labelPicture})
        label->SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, kLabelRed);
    m_staticSerial.SetWindowText(CString(m_device.GroupedSerial().c_str()));
    // After three failures the picture is asked for from the start; 下一步 waits for that answer, so
    // that a code is never sent without the picture the cloud will ask for.
    m_bAwaitingPicture = m_tasks.PostTaskAndReplyWithResult<unlock::PictureAnswer>(
        [] {
            uint32_t count = 0;
            // A failed count query counts as fewer than 3 failures: the answer stays unasked and
            // the picture stays hidden.
            if (eCloud_getErrorTimes("unlock", &count) != NQLCOMM_CLOUD_OK || count < 3)
                return unlock::PictureAnswer{};
            return FetchUnlockPicture();
        },
        [this](unlock::PictureAnswer picture) {
            m_bAwaitingPicture = false;
            UpdateButtons();
            if (!picture.asked) return;
            m_btnPicture.SetImage(picture.path.c_str(), 1, PictureBackground(), 0, 0);
            ShowPictureCaptcha();
        });
    m_btnSend.SetWindowText(L"发送校验码");
    UpdateButtons();
    m_btnNext.SetFocus();
    // FALSE because focus was set to the next button; TRUE would let the dialog move focus to its
    // first control.
    return FALSE;
}

CImage* CDialog_Unlock1::PictureBackground() {
    return m_imgBackground.IsNull() ? nullptr : &m_imgBackground;
}

void CDialog_Unlock1::ShowPictureCaptcha() {
    CRect label;
    m_labelPicture.GetWindowRect(&label);
    ScreenToClient(&label);
    // Moves the next button under the picture error label, 5 px right of its left edge and 2 px
    // below its bottom, to make room for the picture.
    m_btnNext.SetWindowPos(nullptr, label.left + 5, label.bottom + 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    m_btnPicture.ShowWindow(SW_SHOW);
    m_editPicture.ShowWindow(SW_SHOW);
    // From here on OnOK requires the picture text, and a refused code fetches a new picture.
    m_bPicCaptcha = 1;
}

void CDialog_Unlock1::ShowLabel(CStaticEx& label, const wchar_t* text) {
    label.SetWindowText(text);
    label.ShowWindow(SW_SHOW);
}

void CDialog_Unlock1::CodeMessage(uint32_t code) {
    CString text;
    // The code is shown as 8 hex digits; 28, for example, shows as 0x0000001C.
    text.Format(L"出错啦，请再尝试一次。\r\n错误代码：0x%08X。", code);
    CDialog_MsgBox box;
    box.ShowMsg(m_hWnd, text, L"Norqix", 0x30, 0x30);
}

HBRUSH CDialog_Unlock1::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    // Only the four error labels get red text on a transparent background; the base class's brush
    // is still returned for them.
    if (ctlColor == CTLCOLOR_STATIC && (id == IDC_UNLOCK1_CODE_ERROR || id == IDC_UNLOCK1_ACCOUNT_ERROR ||
                                        id == IDC_UNLOCK1_NO_CONNECTION || id == IDC_UNLOCK1_PICTURE_ERROR)) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(kLabelRed);
    }
    return brush;
}

void CDialog_Unlock1::Asking(bool asking) {
    m_bAsking = asking;
    UpdateButtons();
}

// The send button stays off while the countdown runs; the next button while the opening's picture
// question is open.
void CDialog_Unlock1::UpdateButtons() {
    // Either button can be held off by its own flag while m_bAsking covers both, so every flag
    // change goes through here.
    m_btnSend.EnableWindow(!m_bAsking && !m_bCountingDown);
    m_btnNext.EnableWindow(!m_bAsking && !m_bAwaitingPicture);
}

// The account checks shared by the send and next buttons; false ends the step (and, after a
// message, the dialog). Any answer but "no such account", a lost connection among them, ends the
// dialog with the code named.
bool CDialog_Unlock1::ApplyAccountCheck(const unlock::AccountAnswer& answer, const wchar_t* missingText) {
    if (answer.exists == NQLCOMM_CLOUD_NO_ACCOUNT) {
        ShowLabel(m_labelAccount, missingText);
        return false;
    }
    // The exists answer is reported first. info counts only when exists was OK, because
    // CheckUnlockAccount leaves it unset otherwise.
    const uint32_t failure = answer.exists != NQLCOMM_CLOUD_OK ? answer.exists : answer.info;
    if (failure != NQLCOMM_CLOUD_OK) {
        CodeMessage(failure);
        EndDialog(IDCANCEL);
        return false;
    }
    // Keeps the addresses the cloud returned for this account.
    std::memcpy(m_szEmail, answer.email, sizeof m_szEmail);
    std::memcpy(m_szPhone, answer.phone, sizeof m_szPhone);
    return true;
}

void CDialog_Unlock1::OnSend() {
    m_labelNoConnection.ShowWindow(SW_HIDE);
    m_strAccount = TextWithout(m_editAccount);
    if (m_strAccount.IsEmpty()) {
        ShowLabel(m_labelAccount, L"请输入手机号/邮箱");
        return;
    }
    // The account must pass as a phone number or as an e-mail address; failing both shows the
    // label.
    if (!isValidPhoneNumber(m_strAccount.GetString()) && !isValideMail(m_strAccount.GetString())) {
        ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
        return;
    }
    struct Outcome {
        unlock::AccountAnswer account;
        // wait keeps 180 unless the send call writes a value of its own.
        uint32_t sent = 0, wait = 180;
    };
    Asking(true);
    m_tasks.PostTaskAndReplyWithResult<Outcome>(
        [account = Ansi(m_strAccount)] {
            Outcome outcome;
            outcome.account = CheckUnlockAccount(account);
            // A code is requested only for an account that exists and whose addresses came back.
            if (AccountChecked(outcome.account))
                outcome.sent =
                    eCloud_sendCaptcha(outcome.account.email, outcome.account.phone, "unlock", &outcome.wait);
            return outcome;
        },
        [this](Outcome outcome) {
            // Buttons come back on before the checks, because ApplyAccountCheck may end the
            // dialog.
            Asking(false);
            if (!ApplyAccountCheck(outcome.account, L"账号不存在")) return;
            if (outcome.sent == NQLCOMM_CLOUD_OK) {
                m_nResendWait = outcome.wait;
                g_tLastUnlockCaptcha = Now();
                SetTimer(kTimer, 1000, nullptr);
                // Keeps the send button off until OnTimer sees the wait run out.
                m_bCountingDown = true;
                UpdateButtons();
            } else if (outcome.sent == NQLCOMM_CLOUD_NO_CONNECTION) {
                m_labelNoConnection.ShowWindow(SW_SHOW);
            } else {
                CodeMessage(outcome.sent);
            }
        });
}

void CDialog_Unlock1::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    // Computed in 64 bits so an overrun stays negative. With a wait of 180 sent at 1000, at 1190
    // remaining is -10 and the countdown stops instead of wrapping.
    const int64_t remaining =
        static_cast<int64_t>(m_nResendWait) - (static_cast<int64_t>(Now()) - g_tLastUnlockCaptcha);
    if (remaining > 0) {
        CString text;
        text.Format(L"剩余%dS", static_cast<int>(remaining));
        m_btnSend.SetWindowText(text);
        return;
    }
    KillTimer(kTimer);
    m_bCountingDown = false;
    // The button's label changes to offer sending again.
    m_btnSend.SetWindowText(L"重新发送");
    UpdateButtons();
}

void CDialog_Unlock1::OnDestroy() {
    KillTimer(kTimer);
    // Run before the base class destroys the window, so no reply touches its controls.
    m_tasks.DropPending();  // an answer still on its way finds no dialog
    CDialogEx2::OnDestroy();
}

bool CDialog_Unlock1::ApplyPicture(const unlock::PictureAnswer& picture, bool showPicture) {
    if (picture.answer == NQLCOMM_CLOUD_OK) {
        m_btnPicture.SetImage(picture.path.c_str(), 1, PictureBackground(), 0, 0);
        m_btnPicture.Invalidate();
        if (showPicture) ShowPictureCaptcha();
        return true;
    }
    // A lost connection keeps the dialog open and only shows the label.
    if (picture.answer == NQLCOMM_CLOUD_NO_CONNECTION) {
        ShowLabel(m_labelNoConnection, L"请将计算机联接互联网");
        return true;
    }
    // Any other code is shown, and false tells OnAuthAnswer to end the dialog; OnPicture ignores
    // the result.
    CodeMessage(picture.answer);
    return false;
}

void CDialog_Unlock1::OnPicture() {
    // The button stays off until the reply, so repeated clicks do not stack requests.
    m_btnPicture.EnableWindow(FALSE);
    m_tasks.PostTaskAndReplyWithResult<unlock::PictureAnswer>(&FetchUnlockPicture,
                                                              [this](unlock::PictureAnswer picture) {
                                                                  m_btnPicture.EnableWindow(TRUE);
                                                                  ApplyPicture(picture, false);
                                                              });
}

void CDialog_Unlock1::OnOK() {
    // Enter reaches here with the button off too.
    if (m_bAsking || m_bAwaitingPicture) return;
    m_labelNoConnection.ShowWindow(SW_HIDE);
    m_strAccount = TextWithout(m_editAccount);
    m_strCode = TextWithout(m_editCode);
    const CString picture = TextWithout(m_editPicture);
    // All labels are hidden first, so only the current failure's label shows.
    for (CStaticEx* label : {&m_labelPicture, &m_labelAccount, &m_labelCode, &m_labelNoConnection})
        label->ShowWindow(SW_HIDE);
    if (m_strAccount.IsEmpty()) return ShowLabel(m_labelAccount, L"请输入手机号/邮箱");
    if (!isValidPhoneNumber(m_strAccount.GetString()) && !isValideMail(m_strAccount.GetString()))
        return ShowLabel(m_labelAccount, L"请输入正确的手机号或邮箱");
    if (m_strCode.IsEmpty()) return ShowLabel(m_labelCode, L"请输入校验码");
    // The picture text is required only once the picture is on screen.
    if (m_bPicCaptcha && picture.IsEmpty()) return ShowLabel(m_labelPicture, L"请输入验证码");
    struct Outcome {
        unlock::AccountAnswer account;
        uint32_t answer = 0, count = 0;
        unlock::PictureAnswer picture;
    };
    Asking(true);
    m_tasks.PostTaskAndReplyWithResult<Outcome>(
        [serial = m_device.SerialAnsi(), account = Ansi(m_strAccount),
         code = first_gen::AnsiSecret(m_strCode), typed = Ansi(picture), pictureShown = m_bPicCaptcha != 0] {
            Outcome outcome;
            outcome.account = CheckUnlockAccount(account);
            // answer stays 0 here, but the reply never reads it, because ApplyAccountCheck returns
            // false first.
            if (!AccountChecked(outcome.account)) return outcome;
            outcome.answer = eCloud_shieldAuth(serial.c_str(), account.c_str(), code->text.c_str(),
                                               typed.c_str(), "unlock", &outcome.count);
            if (outcome.answer == NQLCOMM_CLOUD_OK) return outcome;
            // A new picture after the third failure, or in place of one that was used.
            const bool refused = outcome.answer == 28 || outcome.answer == NQLCOMM_CLOUD_WRONG_CODE ||
                                 outcome.answer == NQLCOMM_CLOUD_BOUND_ELSEWHERE;
            // A third failure always brings a picture; with one already shown, any of the three
            // refusals replaces it, since a used picture is not accepted again.
            if (outcome.count == 3 || (pictureShown && refused)) outcome.picture = FetchUnlockPicture();
            return outcome;
        },
        [this](Outcome outcome) {
            Asking(false);
            if (!ApplyAccountCheck(outcome.account, L"账户不存在，请核对后重新登录")) return;
            OnAuthAnswer(outcome.answer, outcome.count, outcome.picture);
        });
}

void CDialog_Unlock1::OnAuthAnswer(uint32_t answer, uint32_t count, const unlock::PictureAnswer& picture) {
    if (answer == NQLCOMM_CLOUD_OK) {
        EndDialog(IDOK);
        return;
    }
    // At the third failure the picture is laid out and shown. Only an unexpected fetch code ends
    // the dialog; a lost connection keeps it open.
    if (count == 3) {
        if (!ApplyPicture(picture, true)) EndDialog(IDCANCEL);
        return;
    }
    switch (answer) {
        case 28:
            ShowLabel(m_labelAccount, L"该设备不属于该账号");
            break;
        case NQLCOMM_CLOUD_WRONG_CODE:
            ShowLabel(m_labelCode, L"校验码错误或已过期");
            break;
        case NQLCOMM_CLOUD_BOUND_ELSEWHERE:
            ShowLabel(m_labelPicture, L"请输入正确的验证码");
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            m_labelNoConnection.ShowWindow(SW_SHOW);
            return;
        default:
            // A refusal without a text of its own still tells the user something went wrong.
            CodeMessage(answer);
            return;
    }
    // asked is true only when the worker fetched a picture after a refusal. It is swapped in place
    // without moving the buttons.
    if (picture.asked) ApplyPicture(picture, false);
}

// ---- CDialog_Unlock2 ---------------------------------------------------------------------------

#define NQX_UNLOCK_BOX_MAP(n)                                                   \
    ON_EN_CHANGE(IDC_UNLOCK2_BOX_FIRST + n, &CDialog_Unlock2::OnBox##n##Change) \
    ON_EN_SETFOCUS(IDC_UNLOCK2_BOX_FIRST + n, &CDialog_Unlock2::OnBox##n##Focus)

BEGIN_MESSAGE_MAP(CDialog_Unlock2, CDialogEx2)
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(IDC_UNLOCK2_GENERATE, &CDialog_Unlock2::OnGenerate)
NQX_UNLOCK_BOX_MAP(0)
NQX_UNLOCK_BOX_MAP(1)
NQX_UNLOCK_BOX_MAP(2)
NQX_UNLOCK_BOX_MAP(3)
NQX_UNLOCK_BOX_MAP(4)
NQX_UNLOCK_BOX_MAP(5)
NQX_UNLOCK_BOX_MAP(6)
NQX_UNLOCK_BOX_MAP(7)
END_MESSAGE_MAP()

#undef NQX_UNLOCK_BOX_MAP

CDialog_Unlock2::CDialog_Unlock2(const DeviceContext& device) : CDialogEx2(IDD_UNLOCK_2), m_device(device) {
    // The brush belongs to the dialog, so the handle OnCtlColor returns for the code area stays
    // valid while the dialog lives.
    m_brushGrey.CreateSolidBrush(RGB(204, 204, 204));
}

CDialog_Unlock2::~CDialog_Unlock2() {
    first_gen::Wipe(m_strCode);
}

void CDialog_Unlock2::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDCANCEL, m_btnClose);
    DDX_Control(dx, IDC_UNLOCK2_SERIAL, m_staticSerial);
    // The eight boxes use consecutive ids from IDC_UNLOCK2_BOX_FIRST, matching the message map's
    // handlers 0 to 7.
    for (int i = 0; i < 8; ++i) DDX_Control(dx, IDC_UNLOCK2_BOX_FIRST + i, m_editBoxes[i]);
    DDX_Control(dx, IDC_UNLOCK2_GENERATE, m_btnGenerate);
    DDX_Control(dx, IDC_UNLOCK2_ERROR, m_staticError);
    DDX_Control(dx, IDC_UNLOCK2_CODE_AREA, m_staticArea);
    DDX_Control(dx, IDC_UNLOCK2_NO_CONNECTION, m_labelNoConnection);
    DDX_Control(dx, IDC_UNLOCK2_NOTE, m_labelNote);
}

BOOL CDialog_Unlock2::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    m_labelNoConnection.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, kLabelRed);
    m_fontSerial.CreatePointFont(120, L"微软雅黑");
    m_fontArea.CreatePointFont(180, L"微软雅黑");
    m_staticSerial.SetFont(&m_fontSerial);
    m_staticSerial.SetWindowText(CString(m_device.GroupedSerial().c_str()));
    m_staticArea.SetFont(&m_fontArea);
    m_staticArea.SetWindowText(L"应急码区域");
    for (CEditEx& box : m_editBoxes) {
        box.SetTextFont(L"微软雅黑", 14, RGB(14, 143, 231));
        // One character per box, so a full challenge is exactly eight boxes.
        box.SendMessage(EM_LIMITTEXT, 1, 0);
    }
    m_editBoxes[0].SetFocus();
    m_labelNote.ShowWindow(SW_HIDE);
    return FALSE;
}

void CDialog_Unlock2::OnBoxChange(int index) {
    m_editBoxes[index].GetWindowText(m_boxes[index]);
    // Typing into box 2 stores it and moves to box 3. Box 7 and emptied boxes keep focus, so
    // deleting does not jump forward.
    if (index >= 7 || m_boxes[index].IsEmpty()) return;
    // Posted, so the select-all is handled after the focus change; a new keystroke then replaces
    // the box's character.
    m_editBoxes[index + 1].PostMessage(EM_SETSEL, 0, -1);
    m_editBoxes[index + 1].SetFocus();
}

void CDialog_Unlock2::OnBoxFocus(int index) {
    m_editBoxes[index].PostMessage(EM_SETSEL, 0, -1);
}

void CDialog_Unlock2::OnGenerate() {
    m_labelNoConnection.ShowWindow(SW_HIDE);
    // Any empty box stops the request before the boxes are joined.
    for (const CString& box : m_boxes) {
        if (box.IsEmpty()) {
            m_staticError.SetWindowText(L"请输入完整的挑战码");
            m_staticError.ShowWindow(SW_SHOW);
            return;
        }
    }
    m_strChallenge.Empty();
    for (const CString& box : m_boxes) m_strChallenge += box;
    // Pasted text gets past ES_NUMBER: only eight digits go to the service.
    if (!isValidResetCode(m_strChallenge.GetString())) {
        m_staticError.SetWindowText(L"请输入完整的挑战码");
        m_staticError.ShowWindow(SW_SHOW);
        return;
    }
    m_staticError.ShowWindow(SW_HIDE);
    struct Outcome {
        uint32_t answer = 0;
        std::string code;
    };
    m_btnGenerate.EnableWindow(FALSE);
    m_tasks.PostTaskAndReplyWithResult<Outcome>(
        [serial = m_device.SerialAnsi(), account = Ansi(m_strAccount),
         check = first_gen::AnsiSecret(m_strCode), challenge = Ansi(m_strChallenge)] {
            // 9 bytes hold the 8-character code plus a terminator; the terminator is forced again
            // below in case the call fills all nine.
            char code[9] = {};
            Outcome outcome;
            outcome.answer = eCloud_genEmCode(serial.c_str(), account.c_str(), check->text.c_str(),
                                              challenge.c_str(), MachineCode().c_str(), code, sizeof code);
            code[8] = '\0';
            outcome.code = code;
            return outcome;
        },
        [this](Outcome outcome) {
            m_btnGenerate.EnableWindow(TRUE);
            OnGenerated(outcome.answer, outcome.code);
        });
}

void CDialog_Unlock2::OnGenerated(uint32_t answer, const std::string& code) {
    switch (answer) {
        case NQLCOMM_CLOUD_OK: {
            // The code arrives in the code page and is widened for the code area.
            m_staticArea.SetWindowText(
                nqx::text::CodePageFieldToWide(std::span<const char>(code.data(), code.size())).c_str());
            break;
        }
        case NQLCOMM_CLOUD_WRONG_CODE:
            // Starts a countdown of m_nTicks seconds, after which OnTimer ends the dialog with
            // IDOK and the loop in ShowUnlockDialogs goes back to a fresh first dialog.
            SetTimer(kTimer, 1000, nullptr);
            m_staticError.SetWindowText(L"校验码错误或已过期。请重新获取校验码并输入。");
            m_staticError.ShowWindow(SW_SHOW);
            break;
        case NQLCOMM_CLOUD_NO_CONNECTION:
            m_labelNoConnection.ShowWindow(SW_SHOW);
            break;
        case 27:
            m_staticError.SetWindowText(L"该令牌已锁定");
            m_staticError.ShowWindow(SW_SHOW);
            break;
        case 28:
            m_staticError.SetWindowText(L"应急码生成失败");
            m_staticError.ShowWindow(SW_SHOW);
            break;
        // The same message CDialog_Unlock1::CodeMessage shows, since this dialog has no hook of
        // its own.
        default: {
            CString text;
            text.Format(L"出错啦，请再尝试一次。\r\n错误代码：0x%08X。", answer);
            CDialog_MsgBox box;
            box.ShowMsg(m_hWnd, text, L"Norqix", 0x30, 0x30);
            break;
        }
    }
}

void CDialog_Unlock2::OnDestroy() {
    KillTimer(kTimer);
    m_tasks.DropPending();
    CDialogEx2::OnDestroy();
}

void CDialog_Unlock2::OnTimer(UINT_PTR id) {
    if (id != kTimer) {
        Default();
        return;
    }
    // Starting from 3, the dialog closes on the third one-second tick.
    if (--m_nTicks <= 0) {
        KillTimer(kTimer);
        EndDialog(IDOK);
    }
}

HBRUSH CDialog_Unlock2::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == IDC_UNLOCK2_NO_CONNECTION || id == IDC_UNLOCK2_NOTE || id == IDC_UNLOCK2_ERROR) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(kLabelRed);
    } else if (id == IDC_UNLOCK2_CODE_AREA) {
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(143, 143, 143));
        return static_cast<HBRUSH>(m_brushGrey.GetSafeHandle());
    }
    return brush;
}

// ---- The flow ----------------------------------------------------------------------------------

UnlockFlow::~UnlockFlow() {
    // After this no pending reply runs, and a run whose dialogs are still open sees it is no
    // longer wanted.
    Drop();
}

// The pending reply is dropped first, then the run is unwanted before it is released. A reply
// already showing dialogs holds its own shared_ptr, so the flag it reads stays valid.
void UnlockFlow::Drop() {
    tasks_.DropPending();
    if (current_) current_->wanted = false;
    current_.reset();
}

bool UnlockFlow::Start(HWND owner, const DeviceContext& device, std::function<void()> done) {
    // One flow at a time: current_ stays set until the reply finishes, Drop runs, or no worker
    // started.
    if (current_) return false;
    auto run = std::make_shared<Run>();
    current_ = run;
    // Only the serial is copied into the worker. device is captured by reference, so it has to
    // outlive the dialogs.
    const bool started = tasks_.PostTaskAndReplyWithResult<uint32_t>(
        [serial = device.SerialAnsi()] { return eCloud_checkBindStatus(serial.c_str()); },
        [this, run, owner, &device, done = std::move(done)](uint32_t bindStatus) {
            // this is alive while the run is wanted: Drop, called by the destructor, unwants it.
            if (!run->wanted) return;
            // An owner destroyed before the answer shows nothing and frees the flow; a null owner
            // is allowed.
            if (owner && !::IsWindow(owner)) {
                current_.reset();
                return;
            }
            ShowUnlockDialogs(owner, device, bindStatus);
            // The dialogs are modal, and Drop or the destructor may run while they are open. Then
            // this object may be gone, so neither current_ nor done is touched.
            if (!run->wanted) return;
            current_.reset();
            if (done) done();
        });
    // When no worker could be started, the flow is cleared so a later Start can try again.
    if (!started) current_.reset();
    return started;
}
