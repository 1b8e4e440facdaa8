#include "wait_press_key.h"

#include "book_resource.h"
#include "client_globals.h"
#include "device_context.h"
#include "job_queue.h"
#include "key_wait.h"
#include "token_jobs.h"

namespace {

// Which status ends a job's dialog with IDOK; a failed change job keeps its status.
bool Succeeded(UINT job, LPARAM status) {
    const auto s = static_cast<uint32_t>(status);
    if (job == WM_JOB_ENUM_NOTE) return s == TOKEN_STATUS_OK || s == 0x64056803u;
    return s == TOKEN_STATUS_OK;
}

constexpr DWORD kKeyPollMs = 200;

bool IsEnumeration(UINT job) {
    return job == WM_JOB_ENUM_BOOK || job == WM_JOB_ENUM_NOTE;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgWaitPressKey, CDialogEx2)
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_MESSAGE(WM_JOB_ENUM_BOOK, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_ENUM_NOTE, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_ADD_NOTE, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_ADD_BOOK, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_UPDATE_NOTE, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_UPDATE_BOOK, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_DELETE_ITEM, &CDlgWaitPressKey::OnJobReply)
ON_MESSAGE(WM_JOB_UPDATE_CATALOG, &CDlgWaitPressKey::OnJobReply)
END_MESSAGE_MAP()

CDlgWaitPressKey::CDlgWaitPressKey(DeviceContext& device)
    : CDialogEx2(IDD_WAIT_PRESS_KEY),
      m_nResult(TOKEN_STATUS_OK),
      m_pResultData(nullptr),
      m_nResultCount(0),
      m_device(device) {}

void CDlgWaitPressKey::DoDataExchange(CDataExchange* dx) {
    CDialogEx2::DoDataExchange(dx);
    DDX_Control(dx, IDC_WAIT_CONFIRM_TEXT, m_staticConfirm);
    DDX_Control(dx, IDC_WAIT_WAIT_TEXT, m_staticWait);
}

BOOL CDlgWaitPressKey::OnInitDialog() {
    CDialogEx2::OnInitDialog();
    auto job = NewJob(GetSafeHwnd(), 0);
    const bool newGeneration = m_device.NewGeneration();
    job->bNewGenDevice = newGeneration;

    if (newGeneration) {
        if (static_cast<UINT>(m_nCommand) == WM_JOB_DELETE_ITEM)
            m_staticWait.SetWindowText(L"请在Norqal上点【ok】进行删除");
        m_staticWait.ShowWindow(SW_SHOW);
        m_staticConfirm.ShowWindow(SW_HIDE);
    } else {
        m_staticConfirm.ShowWindow(SW_SHOW);
        m_staticWait.ShowWindow(SW_HIDE);
    }

    switch (static_cast<UINT>(m_nCommand)) {
        case WM_JOB_ADD_NOTE:
            job->bTokenOnly = m_bTokenOnly;
            [[fallthrough]];
        case WM_JOB_UPDATE_NOTE:
            CopyField(job->szTitle, m_strTitle);
            CopyField(job->szText, m_strText);
            break;
        case WM_JOB_ADD_BOOK:
        case WM_JOB_UPDATE_BOOK:
            CopyField(job->szTitle, m_strTitle);
            CopyField(job->szText, m_strText);
            CopyField(job->szAccount, m_strAccount);
            job->nCatalogId = m_nCatalogId;
            CopyField(job->szCatalog, m_strCatalog);
            break;
        case WM_JOB_DELETE_ITEM:
            job->nKind = m_nItemKind;
            CopyField(job->szTitle, m_strTitle);
            break;
        case WM_JOB_UPDATE_CATALOG:
            job->nCatalogId = m_nCatalogId;
            CopyField(job->szCatalog, m_strCatalog);
            CopyField(job->szOldCatalog, m_strOldCatalog);
            CopyField(job->szFirmware, m_strFirmware);
            break;
        default:
            break;
    }
    // Without a command thread the job cannot run: answer as the thread does without a token, so
    // the dialog never waits for a reply that cannot come.
    if (!QueueTokenJob(m_device, static_cast<UINT>(m_nCommand), std::move(job)))
        PostMessage(static_cast<UINT>(m_nCommand), 0, static_cast<LPARAM>(kJobStatusNoDevice));
    return TRUE;
}

LRESULT CDlgWaitPressKey::OnJobReply(WPARAM record, LPARAM status) {
    // ON_MESSAGE gives no message number; the dialog runs exactly one job.
    const UINT reply = static_cast<UINT>(m_nCommand);
    std::unique_ptr<tagDOWNLOAD_MSG> job = TakeJob(record);
    if (IsEnumeration(reply) && job) {
        m_pResultData = static_cast<tagSECURITYBOOK_ITEM*>(job->pItems);
        m_nResultCount = job->nItemCount;
    }
    // The token took the change and waits for its key: the outcome is the key's answer, and the
    // hint that asks for the key stays on the screen until it comes.
    if (static_cast<TOKEN_STATUS>(status) == TOKEN_STATUS_WAIT_KEY) {
        WaitForKeyOnSequence();
        return 0;
    }
    m_staticWait.SetWindowText(L"请等待");
    End(static_cast<TOKEN_STATUS>(status));
    return 0;
}

void CDlgWaitPressKey::WaitForKeyOnSequence() {
    m_keyWait = std::make_unique<WindowTasks>(m_device.Runner());
    DeviceContext* device = &m_device;
    const bool posted = m_keyWait->PostTaskAndReplyWithResult<TOKEN_STATUS>(
        [device] {
            // The use keeps the handle open; a close meanwhile ends the wait first.
            TokenUse::Hold hold(device->Use());
            const TOKEN_STATUS first = TOKEN_STATUS_WAIT_KEY;
            return WaitForKey(device->Handle(), kKeyPollMs, &first);
        },
        [this](TOKEN_STATUS answer) { End(answer); });
    if (posted) return;
    // No sequence to wait on (the client is ending): the change is not confirmed by a later press.
    EndPendingKeyWait(m_device.Handle());
    End(TOKEN_STATUS_KEY_CANCELLED);
}

void CDlgWaitPressKey::OnDestroy() {
    // Whatever wait still runs is ended on the token, and its answer finds no dialog.
    if (m_keyWait) {
        m_keyWait->DropPending();
    } else if (!m_ended) {
        // The job's reply has not come: the job may yet leave the token waiting for its key, and a
        // later press would confirm a change nobody waits for. Its wait ends right behind it.
        DeviceContext* device = &m_device;
        m_device.Runner().Post([device] { EndPendingKeyWait(device->Handle()); });
    }
    // Destroyed before any answer (its owner went): DoModal returns as for a change not made,
    // instead of running its loop for a window that no longer exists.
    if (!m_ended) {
        m_ended = true;
        m_nResult = TOKEN_STATUS_KEY_CANCELLED;
        EndDialog(IDCANCEL);
    }
    CDialogEx2::OnDestroy();
}

void CDlgWaitPressKey::End(TOKEN_STATUS status) {
    m_ended = true;
    const UINT reply = static_cast<UINT>(m_nCommand);
    if (Succeeded(reply, status)) {
        if (!IsEnumeration(reply)) ::OutputDebugStringW(L"成功\r\n");
        CDialog::OnOK();
    } else {
        if (!IsEnumeration(reply)) {
            m_nResult = static_cast<TOKEN_STATUS>(status);
            ::OutputDebugStringW(L"失败\r\n");
        }
        CDialog::OnCancel();
    }
}
