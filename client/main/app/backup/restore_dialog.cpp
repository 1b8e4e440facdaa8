/*
 * Runs the restore of one backup file to the token as a modal dialog. StartRestore reads the file
 * through BackupStore and queues a restore job whose data points into m_blob, and OnRestoreReply
 * acts on the token's status. When a backup key is needed or was wrong, it opens the key window,
 * confirms on the token, and starts over. Any other failure is shown through RestoreFailureText,
 * and the dialog ends.
 */
#include "restore_dialog.h"

#include <cstdio>

#include "backup/backup_store.h"
#include "backup_windows.h"
#include "client_globals.h"
#include "dialog_msg_box.h"
#include "ensure_device_login.h"
#include "job_queue.h"
#include "token_jobs.h"
#include "product_popups.h"
#include "protocol/book_protocol.h"
#include "resource.h"
#include "restore_key_map_wnd.h"

namespace {

// Ties the largest backup file the store reads to the largest blob that one job can carry.
static_assert(nqx::client::kMaxBackupFileBytes == nqx::proto::kMaxBlob,
              "a backup file holds one blob the token takes back");

struct RestoreText {
    uint32_t status;
    const wchar_t* text;
};
constexpr RestoreText kRestoreTexts[] = {
    {TOKEN_STATUS_RESTORE_KEYS_FULL, L"主密钥已满。"},
    {TOKEN_STATUS_RESTORE_ITEMS_FULL, L"密码已满。"},
    {TOKEN_STATUS_RESTORE_NOTES_FULL, L"密条已满。"},
    {TOKEN_STATUS_RESTORE_CATEGORIES_FULL, L"分类已满。"},
    {TOKEN_STATUS_LOGIN_REQUIRED, L"请登录Norqal。"},
    {TOKEN_STATUS_RESTORE_NOT_SUPPORTED, L" 当前连接Norqal不支持该备份数据的恢复。"},
};

}  // namespace

// The key statuses get no text because OnRestoreReply handles them with the key window. A status
// not in the table gets the general failure text.
const wchar_t* RestoreFailureText(uint32_t status) {
    if (status == TOKEN_STATUS_OK || status == TOKEN_STATUS_BACKUP_KEY_NEEDED ||
        status == TOKEN_STATUS_BACKUP_KEY_WRONG)
        return nullptr;
    for (const RestoreText& entry : kRestoreTexts)
        if (entry.status == status) return entry.text;
    return L"恢复已取消或恢复失败。";
}

BEGIN_MESSAGE_MAP(CDlgRestore, CDialogEx2)
ON_MESSAGE(WM_JOB_RESTORE, &CDlgRestore::OnRestoreReply)
ON_MESSAGE(WM_BACKUPKEY_ENTERED, &CDlgRestore::OnKeyEntered)
ON_MESSAGE(WM_BACKUPKEY_CANCELLED, &CDlgRestore::OnKeyCancelled)
END_MESSAGE_MAP()

CDlgRestore::CDlgRestore(DeviceContext& device, std::wstring dataFolder, std::string fileName,
                         MessageFn message, CWnd* parent)
    : CDialogEx2(IDD_RESTORE, parent),
      m_device(device),
      m_dataFolder(std::move(dataFolder)),
      m_fileName(std::move(fileName)),
      m_message(std::move(message)) {
    // Each byte of the name becomes one wide character of the path.
    m_strFilePath = m_dataFolder + L"\\" + std::wstring(m_fileName.begin(), m_fileName.end());
}

void CDlgRestore::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDlgRestore::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    return TRUE;
}

// Uses the host's message box when one was given, otherwise a CDialog_MsgBox owned by this dialog.
void CDlgRestore::Say(const std::wstring& text, const wchar_t* title) {
    if (m_message) {
        m_message(title, text, MB_OK);
        return;
    }
    CDialog_MsgBox box;
    box.ShowMsg(m_hWnd, text.c_str(), title, MB_OK, CDialog_MsgBox::kIconInformation);
}

void CDlgRestore::OnOK() {
    // A second OK while a job is running is ignored.
    if (!m_bRunning) StartRestore();
}

void CDlgRestore::OnCancel() {
    // Not while the token works on the job: its reply comes to this dialog.
    if (!m_bRunning) CDialogEx2::OnCancel();
}

void CDlgRestore::StartRestore() {
    // If the login fails, the dialog stays open and nothing is read.
    if (!EnsureDeviceLogin(m_device, true)) return;
    // The store refuses a name from the index that is not a plain backup file of the data folder.
    std::vector<uint8_t> blob;
    switch (nqx::client::BackupStore(m_dataFolder).ReadBackupFile(m_fileName, &blob)) {
        case nqx::client::BackupFileStatus::kOk:
            break;
        case nqx::client::BackupFileStatus::kMissing:
        case nqx::client::BackupFileStatus::kUnsafeName:
            Say(L"备份文件找不到了。请从列表中删除该备份。");
            return;
        default:
            Say(L"备份文件已损坏。请从列表中删除该备份。");
            return;
    }
    // An empty file is reported as damaged, because the token would have nothing to restore.
    if (blob.empty()) {
        Say(L"备份文件已损坏。请从列表中删除该备份。");
        return;
    }
    // The blob must stay here until the reply, because the job only points at it.
    m_blob = std::move(blob);
    auto job = NewJob(m_hWnd);
    job->pData = m_blob.data();
    job->nDataLen = static_cast<uint32_t>(m_blob.size());
    CopyField(job->szFirmware, m_device.Info().szFirmware);
    // The buttons are disabled while the job runs, and OnCancel refuses too.
    m_btnOK.EnableWindow(FALSE);
    m_btnCancel.EnableWindow(FALSE);
    m_bRunning = QueueTokenJob(m_device, WM_JOB_RESTORE, std::move(job));
    if (!m_bRunning) {
        m_btnOK.EnableWindow(TRUE);
        m_btnCancel.EnableWindow(TRUE);
        // A job that could not be queued is reported with the no-device status's text, and the
        // dialog stays open for another try.
        Say(RestoreFailureText(kJobStatusNoDevice));
    }
}

LRESULT CDlgRestore::OnRestoreReply(WPARAM record, LPARAM statusWord) {
    if (auto job = TakeJob(record)) job->pData = nullptr;  // the data is m_blob's
    m_bRunning = false;
    m_blob.clear();
    const auto status = static_cast<uint32_t>(statusWord);
    if (status == TOKEN_STATUS_OK) {
        Say(L"恢复成功。");
        EndDialog(IDOK);
    } else if (status == TOKEN_STATUS_BACKUP_KEY_NEEDED) {
        RunKeyWindow();
    } else if (status == TOKEN_STATUS_BACKUP_KEY_WRONG) {
        // The first wrong key goes straight to the key window without a message. For example, the
        // first reply has m_nKeyTries 0, so no box is shown and the count becomes 1; a second
        // wrong key shows the box.
        if (m_nKeyTries > 0) {
            wchar_t text[256];
            std::swprintf(text, 256,
                          L"备份密钥错误，错误代码：0x%08X \r\n只有绑定在同一账户下Norqal才可以相互恢复。\r\n"
                          L"如果确定是自己的Norqal请点确定输入备份密钥。",
                          status);
            Say(text, L"提示");
        }
        ++m_nKeyTries;
        RunKeyWindow();
    } else {
        Say(RestoreFailureText(status));
        EndDialog(IDCANCEL);
    }
    return 0;
}

// m_keyOutcome is 1 when a key was entered, -1 when it was cancelled, and stays 0 when the key
// window was just closed. The flag makes the two key messages only record the outcome while the
// window is open.
void CDlgRestore::RunKeyWindow() {
    m_keyOutcome = 0;
    m_bKeyWindowOpen = true;
    {
        UIKeyMapWnd keys(m_device);
        keys.m_hwndOwner = m_hWnd;
        RunPopup(keys, m_hWnd);
    }
    m_bKeyWindowOpen = false;
    // Acted on once the key window is gone, so that the next boxes do not stack on it.
    AfterKeyEntry(m_keyOutcome == 1);
}

void CDlgRestore::AfterKeyEntry(bool entered) {
    // Entering the key restarts the whole restore, rereading the file, but only after the token
    // confirms the key press.
    if (entered && ShowGetResponseMsgbox(m_device, L"提示", L"请在Norqal上按OK键后再重新恢复。", m_hWnd) ==
                       TOKEN_STATUS_OK) {
        m_btnOK.EnableWindow(TRUE);
        m_btnCancel.EnableWindow(TRUE);
        StartRestore();
        return;
    }
    // The key window's close, the token's cancel or time-out, the token gone: the person is told
    // that nothing was restored rather than seeing the dialog vanish.
    Say(RestoreFailureText(TOKEN_STATUS_KEY_CANCELLED));
    EndDialog(IDCANCEL);
}

// Outside the key window, a key message is acted on at once.
LRESULT CDlgRestore::OnKeyEntered(WPARAM, LPARAM) {
    if (m_bKeyWindowOpen)
        m_keyOutcome = 1;
    else
        AfterKeyEntry(true);
    return 0;
}

LRESULT CDlgRestore::OnKeyCancelled(WPARAM, LPARAM) {
    if (m_bKeyWindowOpen)
        m_keyOutcome = -1;
    else
        AfterKeyEntry(false);
    return 0;
}

// Returns IDOK after a successful restore and IDCANCEL when the dialog ended through a failure or
// was cancelled.
INT_PTR RunRestore(DeviceContext& device, CWnd* owner, const std::wstring& dataFolder,
                   const std::string& fileName, CDlgRestore::MessageFn message) {
    CDlgRestore dialog(device, dataFolder, fileName, std::move(message), owner);
    return dialog.DoModal();
}
