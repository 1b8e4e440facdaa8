/*
 * Small modal dialogs around the token: renaming it, entering a code to reset its time, and
 * reporting the reset or activation result. The rename dialog counts the name in bytes of the
 * thread's ANSI code page and enables Save only at 4 or more bytes. It sends the name through the
 * registered call-back on the token's task sequence and closes only on an OK status. The
 * reset-code dialog checks the code locally and leaves it in m_strResetCode. The result dialogs
 * read m_bSuccess in OnInitDialog, so it must be set before they are created.
 */
#include "device_dialogs.h"

#include <imm.h>

#include <cwchar>

#include "PrefstoreAPI.h"
#include "ansi_text_limit.h"
#include "book_message.h"
#include "client_globals.h"
#include "device_context.h"
#include "device_resource.h"
#include "reg_call_back.h"

namespace {

constexpr COLORREF kWarningRed = RGB(220, 20, 60);
constexpr COLORREF kSuccessGreen = RGB(102, 153, 102);
// Both bounds count bytes in the thread's ANSI code page, not characters: where that page is
// double-byte, a Chinese character counts two, so seven of them reach 14.
constexpr int kNameMin = 4;
constexpr int kNameMax = 14;
constexpr wchar_t kNamePlaceholder[] = L"请输入4~14字符的名称";

// The edit's text with its placeholder counted as empty.
CString WithoutPlaceholder(CEditEx& edit) {
    CString text;
    edit.GetWindowText(text);
    // The text counts as empty only when both the mode and the exact text match; the same text
    // outside placeholder mode is kept.
    if (edit.m_bPlaceholderMode && text == edit.m_strPlaceholder) text.Empty();
    return text;
}

// Puts the edit into placeholder mode with `placeholder` as its text, which WithoutPlaceholder
// then reads as empty.
void ShowPlaceholder(CEditEx& edit, const CString& placeholder) {
    edit.m_strPlaceholder = placeholder;
    edit.m_bPlaceholderMode = true;
    edit.SetWindowText(placeholder);
}

}  // namespace

// Both reset dialogs show the serial in this grouped form.
CString FormattedSerial(const DeviceContext& device) {
    return CString(device.GroupedSerial().c_str());
}

// ---- CDialog_Modify_DeviceName ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_Modify_DeviceName, CDialogEx2)
ON_COMMAND(IDOK, &CDialog_Modify_DeviceName::OnSave)
ON_EN_CHANGE(IDC_DEVICE_NAME_EDIT, &CDialog_Modify_DeviceName::OnNameChange)
ON_COMMAND(IDC_DEVICE_NAME_CLOSE, &CDialog_Modify_DeviceName::OnCloseButton)
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CDialog_Modify_DeviceName::CDialog_Modify_DeviceName(DeviceContext& device)
    : CDialogEx2(IDD_MODIFY_DEVICE_NAME),
      m_crCounter(kWarningRed),
      m_device(device),
      m_tasks(device.Runner()) {}

void CDialog_Modify_DeviceName::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnSave);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_DEVICE_NAME_CLOSE, m_btnClose);
    DDX_Control(dx, IDC_DEVICE_NAME_EDIT, m_editName);
    DDX_Control(dx, IDC_DEVICE_NAME_COUNTER, m_staticCounter);
    DDX_Control(dx, IDC_DEVICE_NAME_HINT, m_staticHint);
}

BOOL CDialog_Modify_DeviceName::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    DeviceContext* device = &m_device;
    // This is posted to the token's sequence with no reply, so the dialog opens without waiting on
    // the token call.
    m_tasks.PostTaskAndReply([device] { dev_exitExclusiveMode(device->Handle()); }, {});
    PlaceCloseButton(m_btnClose);
    m_btnCancel.SetCancelColours();
    ShowPlaceholder(m_editName, kNamePlaceholder);
    m_editName.SetTextFont(L"微软雅黑", g_clientSetting.bodyFontSize, RGB(0, 0, 0));
    m_staticCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, m_crCounter);
    // Save starts disabled because the placeholder reads as empty, which is below the 4-byte
    // minimum.
    m_btnSave.EnableWindow(FALSE);
    return TRUE;
}

CString CDialog_Modify_DeviceName::NameText() {
    return WithoutPlaceholder(m_editName);
}

void CDialog_Modify_DeviceName::OnNameChange() {
    const CString text = NameText();
    const int n = AnsiByteLength(text, CP_THREAD_ACP);
    // m_strLastName tracks the latest text that fits in 14 bytes; it is handed on once typing goes
    // past the bound.
    if (n <= kNameMax) m_strLastName = text;
    // Under 4 bytes the counter turns red and Save is off. From 4 bytes on, Save is on, and the
    // counter takes the body colour only while the name fits. Example: 3 bytes gives red "3/14",
    // and 10 bytes gives "10/14" in the body colour.
    if (n < kNameMin) {
        m_crCounter = kWarningRed;
        m_btnSave.EnableWindow(FALSE);
    } else {
        m_btnSave.EnableWindow(TRUE);
        if (n <= kNameMax) m_crCounter = g_clientSetting.bodyColor;
    }
    if (n <= kNameMax) {
        // The font is set again with m_crCounter so the counter's colour follows the new state;
        // OnCtlColor reads the same field.
        m_staticCounter.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, m_crCounter);
        CString counter;
        counter.Format(L"%d/14", n);
        m_staticCounter.SetWindowText(counter);
        m_staticHint.ShowWindow(SW_HIDE);
        return;
    }
    // Past 14 bytes the counter and hint are left as they were, and the edit goes to
    // KeepWithinAnsiBytes with the last fitting text.
    KeepWithinAnsiBytes(m_editName, m_strLastName, kNameMax, CP_THREAD_ACP);
}

HBRUSH CDialog_Modify_DeviceName::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_STATIC || ctlColor == CTLCOLOR_DLG) {
        dc->SetBkMode(TRANSPARENT);
        // A null window reads as id 0, which matches neither control, so it gets only the
        // transparent background.
        const int id = wnd ? wnd->GetDlgCtrlID() : 0;
        if (id == IDC_DEVICE_NAME_HINT) dc->SetTextColor(kWarningRed);
        if (id == IDC_DEVICE_NAME_COUNTER) dc->SetTextColor(m_crCounter);
    }
    return brush;
}

void CDialog_Modify_DeviceName::OnSave() {
    m_strName = NameText();
    const int n = AnsiByteLength(m_strName, CP_THREAD_ACP);
    // The bounds are checked again here because OnSave reads the edit itself rather than relying
    // on the Save button's state.
    if (n < kNameMin || n > kNameMax) {
        m_staticHint.SetWindowText(L"Norqal名请输入4-14个字符");
        m_staticHint.ShowWindow(SW_SHOW);
        return;
    }
    // Without a call-back the dialog just closes with IDOK, leaving m_strName for the caller.
    if (!m_pCallBack) {
        EndDialog(IDOK);
        return;
    }
    if (m_tasks.Busy()) return;  // the name on its way is answered first
    m_btnSave.EnableWindow(FALSE);
    RegCallBack* callBack = m_pCallBack;
    // The name is converted on this thread and captured by value, so the posted task reads no
    // member of the dialog.
    const std::string narrow = callBack->WideToAnsi(std::wstring(m_strName.GetString()));
    m_tasks.PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [callBack, narrow] { return callBack->SetDeviceName(narrow); },
        [this](TOKEN_STATUS status) { OnSaveAnswer(status); });
}

void CDialog_Modify_DeviceName::OnSaveAnswer(TOKEN_STATUS status) {
    // Only an OK status closes the dialog; any other status keeps it open, with Save enabled again
    // for another try.
    if (status == TOKEN_STATUS_OK) {
        EndDialog(IDOK);
        return;
    }
    m_btnSave.EnableWindow(TRUE);
    // The token kept its name: say so rather than close as if it had taken the new one.
    Message(book::WithCode(L"修改名称失败。\r\n错误代码：0x%08X", status), 0x30, 0x30);
}

void CDialog_Modify_DeviceName::OnDestroy() {
    // m_tasks drops what is pending before the window is destroyed, since the reply lambda
    // captures this.
    m_tasks.DropPending();
    CDialogEx2::OnDestroy();
}

INT_PTR CDialog_Modify_DeviceName::Message(const CString& text, UINT type, UINT icon) {
    return book::ShowClientMessage(GetSafeHwnd(), text, L"Norqix", type, icon);
}

// ---- CDialog_ResetTime -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetTime, CDialogEx2)
ON_WM_CTLCOLOR()
ON_COMMAND(IDOK, &CDialog_ResetTime::OnReset)
ON_COMMAND(IDCANCEL, &CDialog_ResetTime::OnCancelButton)
ON_EN_CHANGE(IDC_RESET_TIME_CODE, &CDialog_ResetTime::OnCodeChange)
ON_COMMAND(IDC_RESET_TIME_CLOSE, &CDialog_ResetTime::OnCancelButton)
END_MESSAGE_MAP()

CDialog_ResetTime::CDialog_ResetTime(const DeviceContext& device)
    : CDialogEx2(IDD_RESET_TIME), m_strPlaceholder(L"请输入Norqal上显示的重置码"), m_device(device) {}

void CDialog_ResetTime::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_RESET_TIME_CODE, m_editCode);
    DDX_Control(dx, IDC_RESET_TIME_SERIAL, m_staticSerial);
    DDX_Control(dx, IDC_RESET_TIME_MESSAGE, m_staticMessage);
    DDX_Control(dx, IDC_RESET_TIME_CLOSE, m_btnClose);
    DDX_Control(dx, IDOK, m_btnReset);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDialog_ResetTime::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    m_btnCancel.SetCancelColours();
    m_staticMessage.SetTextFont(L"微软雅黑", g_clientSetting.secondaryFontSize, kWarningRed);
    m_staticSerial.SetWindowText(FormattedSerial(m_device));
    ShowPlaceholder(m_editCode, m_strPlaceholder);
    // EM_LIMITTEXT caps what the user can type at 8 characters.
    m_editCode.SendMessage(EM_LIMITTEXT, 8, 0);
    ::ImmAssociateContext(m_editCode.m_hWnd, nullptr);
    return TRUE;
}

void CDialog_ResetTime::OnCodeChange() {
    // Any change to the code hides the last error until Reset is pressed again.
    m_staticMessage.ShowWindow(SW_HIDE);
}

HBRUSH CDialog_ResetTime::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    HBRUSH brush = CDialogEx2::OnCtlColor(dc, wnd, ctlColor);
    if (ctlColor == CTLCOLOR_STATIC) {
        dc->SetBkMode(TRANSPARENT);
        if (wnd && wnd->GetDlgCtrlID() == IDC_RESET_TIME_MESSAGE) dc->SetTextColor(kWarningRed);
    }
    return brush;
}

void CDialog_ResetTime::OnReset() {
    m_strResetCode = WithoutPlaceholder(m_editCode);
    // Empty input (the placeholder included) and an invalid code get different messages. Only a
    // code accepted by isValidResetCode closes the dialog, leaving it in m_strResetCode.
    if (m_strResetCode.IsEmpty()) {
        m_staticMessage.SetWindowText(L"请输入重置码");
        m_staticMessage.ShowWindow(SW_SHOW);
        return;
    }
    if (isValidResetCode(m_strResetCode.GetString())) {
        m_staticMessage.ShowWindow(SW_HIDE);
        EndDialog(IDOK);
        return;
    }
    m_staticMessage.SetWindowText(L"请输入8位数字重置码");
    m_staticMessage.ShowWindow(SW_SHOW);
}

// ---- CDialog_ResetTime_2 -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_ResetTime_2, CDialogEx2)
ON_WM_CTLCOLOR()
ON_COMMAND(IDOK, &CDialog_ResetTime_2::OnOKButton)
END_MESSAGE_MAP()

CDialog_ResetTime_2::CDialog_ResetTime_2(const DeviceContext& device)
    : CDialogEx2(IDD_RESET_TIME_2), m_device(device) {}

void CDialog_ResetTime_2::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_RESET_TIME_2_SERIAL, m_staticSerial);
    DDX_Control(dx, IDC_RESET_TIME_2_RESULT, m_staticResult);
    DDX_Control(dx, IDOK, m_btnOK);
}

BOOL CDialog_ResetTime_2::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    m_staticSerial.SetWindowText(L"设备序列号：" + FormattedSerial(m_device));
    // The result text is four sizes above the body font, green on success and red on failure,
    // chosen by m_bSuccess as set before creation.
    const int size = g_clientSetting.bodyFontSize + 4;
    if (m_bSuccess) {
        m_staticResult.SetTextFont(L"微软雅黑", size, kSuccessGreen);
        m_staticResult.SetWindowText(L"恭喜您，重置Norqal时间成功！");
    } else {
        m_staticResult.SetTextFont(L"微软雅黑", size, kWarningRed);
        m_staticResult.SetWindowText(L"重置Norqal时间失败！");
    }
    return TRUE;
}

// ---- CDialog_AvtiveSuccess ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialog_AvtiveSuccess, CDialogEx2)
ON_WM_CTLCOLOR()
ON_COMMAND(IDC_ACTIVE_SUCCESS_CLOSE, &CDialog_AvtiveSuccess::OnCloseButton)
END_MESSAGE_MAP()

CDialog_AvtiveSuccess::CDialog_AvtiveSuccess() : CDialogEx2(IDD_ACTIVE_SUCCESS) {}

void CDialog_AvtiveSuccess::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_ACTIVE_SUCCESS_CLOSE, m_btnClose);
    DDX_Control(dx, IDC_ACTIVE_SUCCESS_DONE, m_staticDone);
    DDX_Control(dx, IDC_ACTIVE_SUCCESS_SET_PIN, m_staticSetPin);
    DDX_Control(dx, IDC_ACTIVE_SUCCESS_FAILED, m_staticFailed);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDialog_AvtiveSuccess::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    PlaceCloseButton(m_btnClose);
    m_btnCancel.SetCancelColours();
    // All three labels share the dialog-title font and colour; m_bSuccess decides which of them
    // are shown.
    for (CStaticEx* text : {&m_staticDone, &m_staticSetPin, &m_staticFailed})
        text->SetTextFont(L"微软雅黑", g_clientSetting.dialogTitleFontSize, g_clientSetting.dialogTitleColor);
    if (m_bSuccess) {
        m_staticDone.ShowWindow(SW_SHOW);
        m_staticSetPin.ShowWindow(SW_SHOW);
    } else {
        m_staticFailed.ShowWindow(SW_SHOW);
    }
    return TRUE;
}
