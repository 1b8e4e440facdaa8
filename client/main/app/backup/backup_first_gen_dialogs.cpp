/*
 * Runs first-generation backups as token jobs addressed to the dialog itself. CDlgBackup takes a
 * name and note, makes sure of the power-on login and queues WM_JOB_BACKUP; OnBackupReply keeps
 * the blob on success and ends the dialog. CDialog_AutoBackup stays hidden, starts the job from a
 * timer, and for old firmware shows a note until WM_DEVICE_PROGRESS or the reply closes it. It
 * then stores the blob through BackupStore and maps the store's status to its own codes. While a
 * job is out, neither running dialog ends on Cancel.
 */
#include "backup_first_gen_dialogs.h"

#include "PrefstoreAPI.h"
#include "backup/backup_names.h"
#include "backup/backup_store.h"
#include "backup_runs.h"
#include "base/clock.h"
#include "client_globals.h"
#include "dialog_msg_box.h"
#include "device_state.h"
#include "ensure_device_login.h"
#include "job_queue.h"
#include "token_jobs.h"
#include "premultiply.h"
#include "resource.h"

namespace {

// kTimerStart starts the job kStartDelayMs after init, from the modal loop rather than from
// OnInitDialog; kTimerNote delays the old-firmware note.
enum AutoBackupTimer : UINT_PTR { kTimerStart = 1, kTimerNote = 2 };
constexpr UINT kStartDelayMs = 500;

// The controls of CDlgBackup that give way to the running job's hints.
constexpr int kNameAndNoteControls[] = {IDC_BACKUP_NAME_LABEL, IDC_BACKUP_NAME, IDC_BACKUP_NAME_COUNT,
                                        IDC_BACKUP_NOTE_LABEL, IDC_BACKUP_NOTE, IDC_BACKUP_NOTE_COUNT};
constexpr int kRunningHints[] = {IDC_BACKUP_ICON, IDC_BACKUP_STEP1, IDC_BACKUP_STEP2, IDC_BACKUP_STEP3};

// The record is addressed to reply and carries the model and firmware from the cached device info;
// false when QueueTokenJob queued nothing.
bool QueueBackupJob(DeviceContext& device, HWND reply) {
    auto job = NewJob(reply);
    const tagDEVICEINFO info = device.Info();
    CopyField(job->szModel, info.szModel);
    CopyField(job->szFirmware, info.szFirmware);
    return QueueTokenJob(device, WM_JOB_BACKUP, std::move(job));
}

}  // namespace

void DllMemoryFree::operator()(unsigned char* data) const {
    FreeDLLMemory(data);
}

// CDlgBackup

BEGIN_MESSAGE_MAP(CDlgBackup, CDialogEx2)
ON_EN_CHANGE(IDC_BACKUP_NAME, &CDlgBackup::OnNameChanged)
ON_EN_CHANGE(IDC_BACKUP_NOTE, &CDlgBackup::OnNoteChanged)
ON_MESSAGE(WM_JOB_BACKUP, &CDlgBackup::OnBackupReply)
END_MESSAGE_MAP()

CDlgBackup::CDlgBackup(DeviceContext& device, CWnd* parent)
    : CDialogEx2(IDD_BACKUP, parent), m_device(device) {}

void CDlgBackup::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Text(dx, IDC_BACKUP_NAME, m_strName);
    DDX_Text(dx, IDC_BACKUP_NOTE, m_strNote);
}

BOOL CDlgBackup::OnInitDialog() {
    // Saved before the base OnInitDialog moves the texts into the edits, so an over-long first
    // change reverts to the initial values.
    m_prevName = m_strName;
    m_prevNote = m_strNote;
    CDialogEx2::OnInitDialog();
    // These caps bound typing; text that arrives by SetWindowText can pass them, which Counted
    // reverts.
    GetDlgItem(IDC_BACKUP_NAME)->SendMessage(EM_LIMITTEXT, kNameChars);
    GetDlgItem(IDC_BACKUP_NOTE)->SendMessage(EM_LIMITTEXT, kNoteChars);
    m_btnCancel.SetCancelColours();
    OnNameChanged();
    return TRUE;
}

// A shared EN_CHANGE handler. Text within limit becomes the new previous, and the counter shows
// length/limit; for example, 5 characters of a 16 limit show "5/16".
void CDlgBackup::Counted(int editId, int counterId, int limit, CString& previous) {
    CWnd* edit = GetDlgItem(editId);
    const CString text = edit->GetWindowText();
    if (text.GetLength() > limit) {
        // Text set past the edit's own limit: the text as it was, the caret at its end.
        edit->SetWindowText(previous);
        edit->SendMessage(EM_SETSEL, previous.GetLength(), previous.GetLength());
        return;
    }
    previous = text;
    CString counter;
    counter.Format(L"%d/%d", text.GetLength(), limit);
    GetDlgItem(counterId)->SetWindowText(counter);
}

void CDlgBackup::OnNameChanged() {
    Counted(IDC_BACKUP_NAME, IDC_BACKUP_NAME_COUNT, kNameChars, m_prevName);
}

void CDlgBackup::OnNoteChanged() {
    Counted(IDC_BACKUP_NOTE, IDC_BACKUP_NOTE_COUNT, kNoteChars, m_prevNote);
}

void CDlgBackup::OnOK() {
    // UpdateData(TRUE) reads both edits into m_strName and m_strNote; if validation fails, the
    // dialog stays open.
    if (m_bRunning || !UpdateData(TRUE)) return;
    m_strName.Trim();
    // A name of spaces only trims to empty and is refused.
    if (m_strName.IsEmpty()) {
        CDialog_MsgBox box;
        box.ShowMsg(m_hWnd, L"请输入备份名称。", L"Norqix", MB_OK, CDialog_MsgBox::kIconInformation);
        return;
    }
    // On false, nothing is queued and the controls stay as they were, so the user can try again.
    if (!EnsureDeviceLogin(m_device, true)) return;
    for (int id : kNameAndNoteControls) GetDlgItem(id)->ShowWindow(SW_HIDE);
    for (int id : kRunningHints) GetDlgItem(id)->ShowWindow(SW_SHOW);
    m_btnOK.EnableWindow(FALSE);
    m_btnCancel.EnableWindow(FALSE);
    // True blocks OnOK and OnCancel until OnBackupReply clears it.
    m_bRunning = QueueBackupJob(m_device, m_hWnd);
    if (!m_bRunning) {
        // A failed queue is reported to the caller as no device through m_nStatus.
        m_nStatus = kJobStatusNoDevice;
        EndDialog(IDCANCEL);
    }
}

void CDlgBackup::OnCancel() {
    // Not while the token works on the job: its reply, and the blob with it, comes to this dialog.
    if (!m_bRunning) CDialogEx2::OnCancel();
}

LRESULT CDlgBackup::OnBackupReply(WPARAM record, LPARAM statusWord) {
    // A null from TakeJob leaves the dialog running.
    std::unique_ptr<tagDOWNLOAD_MSG> job = TakeJob(record);
    if (!job) return 0;
    m_bRunning = false;
    m_nStatus = static_cast<uint32_t>(statusWord);
    if (m_nStatus == TOKEN_STATUS_OK) {
        // On success the blob moves into m_pData, and its DllBlob deleter frees it with the
        // dialog. On failure it is freed here; either way pData is nulled so the record no longer
        // points at it.
        m_pData.reset(job->pData);
        m_nDataLen = job->nDataLen;
    } else {
        FreeDLLMemory(job->pData);
    }
    job->pData = nullptr;
    EndDialog(m_nStatus == TOKEN_STATUS_OK ? IDOK : IDCANCEL);
    return 0;
}

// CDialog_AutoBack_Msg

BEGIN_MESSAGE_MAP(CDialog_AutoBack_Msg, CDialogEx2)
ON_WM_PAINT()
ON_WM_CLOSE()
END_MESSAGE_MAP()

CDialog_AutoBack_Msg::CDialog_AutoBack_Msg(CWnd* parent) : CDialogEx2(IDD_AUTO_BACK_MSG, parent) {}

BOOL CDialog_AutoBack_Msg::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    m_btnOK.SubclassDlgItem(IDOK, this);
    m_btnCancel.SubclassDlgItem(IDCANCEL, this);
    m_btnCancel.SetCancelColours();
    // Drawn only if it loaded; the premultiplied alpha is what CImage::Draw's blending expects.
    if (m_alert.Load(PrefstoreAPI::res_path(L"RES\\alert.png").c_str()) == S_OK) PremultiplyAlpha(m_alert);
    return TRUE;
}

void CDialog_AutoBack_Msg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(255, 255, 255));
    if (!m_alert.IsNull()) m_alert.Draw(dc.m_hDC, 50, 70);
}

// CDlg_BackupShowMsg

CDlg_BackupShowMsg::CDlg_BackupShowMsg(CWnd* parent) : CDialogEx2(IDD_BACKUP_SHOW_MSG, parent) {}

void CDlg_BackupShowMsg::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_BACKUP_SHOW_MSG_TEXT1, m_text1);
    DDX_Control(dx, IDC_BACKUP_SHOW_MSG_TEXT2, m_text2);
}

BOOL CDlg_BackupShowMsg::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    for (CStaticEx* text : {&m_text1, &m_text2})
        text->SetTextFont(L"微软雅黑", g_clientSetting.dialogTitleFontSize, g_clientSetting.dialogTitleColor);
    return TRUE;
}

// CDialog_AutoBackup

BEGIN_MESSAGE_MAP(CDialog_AutoBackup, CDialogEx2)
ON_WM_TIMER()
ON_MESSAGE(WM_DEVICE_PROGRESS, &CDialog_AutoBackup::OnConfirmed)
ON_MESSAGE(WM_JOB_BACKUP, &CDialog_AutoBackup::OnBackupReply)
END_MESSAGE_MAP()

CDialog_AutoBackup::CDialog_AutoBackup(DeviceContext& device, std::wstring dataFolder, CWnd* parent)
    : CDialogEx2(IDD_AUTO_BACKUP, parent), m_device(device), m_dataFolder(std::move(dataFolder)) {}

// KillTimer is skipped once m_hWnd is null; the note itself is still destroyed.
CDialog_AutoBackup::~CDialog_AutoBackup() {
    CloseNote();
}

void CDialog_AutoBackup::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_AUTO_BACKUP_LABEL, m_label);
}

BOOL CDialog_AutoBackup::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    m_label.SetTextFont(L"微软雅黑", g_clientSetting.dialogTitleFontSize, g_clientSetting.dialogTitleColor);
    SetTimer(kTimerStart, kStartDelayMs, nullptr);
    // WindowProc keeps it hidden when the modal loop tries to show it.
    ShowWindow(SW_HIDE);
    return TRUE;
}

LRESULT CDialog_AutoBackup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The modal loop shows its dialog; this one runs the job unseen.
    if (message == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return CDialogEx2::WindowProc(message, wParam, lParam);
}

void CDialog_AutoBackup::OnTimer(UINT_PTR id) {
    // The note timer fires once. No second note is made if one exists, and nothing is shown if
    // creation fails.
    if (id == kTimerNote) {
        KillTimer(kTimerNote);
        if (m_pShowMsg) return;
        auto note = std::make_unique<CDlg_BackupShowMsg>();
        if (!note->Create(IDD_BACKUP_SHOW_MSG, this)) return;
        CRect rect;
        note->GetWindowRect(&rect);
        // Centred on the primary screen, so a 400x200 note on 1920x1080 goes to (760, 440). It is
        // shown without activation, so the focus stays where it was.
        note->SetWindowPos(nullptr, (::GetSystemMetrics(SM_CXSCREEN) - rect.Width()) / 2,
                           (::GetSystemMetrics(SM_CYSCREEN) - rect.Height()) / 2, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        note->ShowWindow(SW_SHOWNOACTIVATE);
        m_pShowMsg = std::move(note);
        return;
    }
    // Any other timer id goes to the default handling.
    if (id != kTimerStart) {
        Default();
        return;
    }
    KillTimer(kTimerStart);
    // Old firmware asks for the power-on password on the token itself, during the backup; newer
    // firmware wants it entered before. Without a token the job answers for itself.
    if (m_bOldFirmware || !m_device.HasToken() || EnsureDeviceLogin(m_device, true)) {
        // A failed queue ends the run as no device, before any note timer is set.
        if (!QueueBackupJob(m_device, m_hWnd)) {
            m_nResult = kJobStatusNoDevice;
            EndDialog(IDCANCEL);
            return;
        }
        // Only old firmware gets the note, after kNoteDelayMs; a confirmation or reply arriving
        // first kills the timer in CloseNote.
        if (m_bOldFirmware) SetTimer(kTimerNote, kNoteDelayMs, nullptr);
        return;
    }
    // The login was not obtained, so the run ends without queuing a job.
    m_nResult = kBackupStatusNoLogin;
    EndDialog(IDCANCEL);
}

void CDialog_AutoBackup::CloseNote() {
    if (m_hWnd) KillTimer(kTimerNote);
    if (!m_pShowMsg) return;
    m_pShowMsg->DestroyWindow();
    m_pShowMsg.reset();
}

LRESULT CDialog_AutoBackup::OnConfirmed(WPARAM, LPARAM) {
    CloseNote();
    return 0;
}

// Returns TOKEN_STATUS_OK or a kAutoBackup code. Empty data counts as file not written, and a
// failed local-time conversion as file not created. Both index-read statuses count as index not
// opened, and any unlisted status as file not created.
uint32_t CDialog_AutoBackup::Store(const unsigned char* data, uint32_t length) {
    using nqx::client::BackupStoreStatus;
    if (!data || length == 0) return kAutoBackupFileNotWritten;
    nqx::client::AddBackupRequest request;
    request.blob = {data, length};
    request.token = OpenTokenBackupInfo(m_device);
    request.now = nqx::CurrentUnixTime();
    nqx::LocalTime local;
    if (!nqx::ToLocalTime(request.now, &local)) return kAutoBackupFileNotCreated;
    const nqx::client::BackupTexts texts = nqx::client::AutomaticBackupTexts(local);
    request.name = texts.name;
    request.note = texts.note;
    switch (nqx::client::BackupStore(m_dataFolder).AddBackup(request).status) {
        case BackupStoreStatus::kOk:
            return TOKEN_STATUS_OK;
        case BackupStoreStatus::kFileNotFullyWritten:
            return kAutoBackupFileNotWritten;
        case BackupStoreStatus::kIndexUnreadable:
        case BackupStoreStatus::kIndexNotWritten:
            return kAutoBackupIndexNotOpened;
        case BackupStoreStatus::kIndexNotFullyWritten:
            return kAutoBackupIndexNotWritten;
        default:
            return kAutoBackupFileNotCreated;
    }
}

LRESULT CDialog_AutoBackup::OnBackupReply(WPARAM record, LPARAM statusWord) {
    std::unique_ptr<tagDOWNLOAD_MSG> job = TakeJob(record);
    if (!job) return 0;
    // Taken into a DllBlob first, so the blob is freed on every path out of this handler, a failed
    // Store included.
    const DllBlob blob(job->pData);
    job->pData = nullptr;
    CloseNote();
    const auto status = static_cast<uint32_t>(statusWord);
    // A token failure keeps the token's status; only a success runs Store, whose code then becomes
    // the result.
    m_nResult = status == TOKEN_STATUS_OK ? Store(blob.get(), job->nDataLen) : status;
    EndDialog(m_nResult == TOKEN_STATUS_OK ? IDOK : IDCANCEL);
    return 0;
}
