// The main window's timers and the replies of the jobs they start.
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"

namespace {

enum TimerId : UINT_PTR {
    kTimerHeartbeat = 1,
    kTimerVersionCheck = 2,
    kTimerListRefresh = 3,
    kTimerClock = 4,
    kTimerBindReminder = 5,
    kTimerBackupReminder = 6,
    kTimerShowItem = 7,
    kTimerUpgradeNote = 8,
    kTimerIdle = 9,
};

}  // namespace

void CNQLClientDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case kTimerHeartbeat:
            KillTimer(kTimerHeartbeat);
            if (g_pClientThread)
                // lParam: the action-log path, once the action log prepares it.
                QueueJob(g_pClientThread, WM_JOB_HEARTBEAT, NewJob(m_hWnd), 0);
            break;
        case kTimerVersionCheck:
            KillTimer(kTimerVersionCheck);
            if (g_pClientThread) {
                QueueJob(g_pClientThread, WM_JOB_VERSION_CHECK, NewJob(m_hWnd, 1016), 0);
                const bool visible = m_nCurPage == kPageHome;
                if (visible) m_textVersion.ShowWindow(SW_HIDE);
                m_textVersion.SetWindowText(L"版本检查中......");
                if (visible) m_textVersion.ShowWindow(SW_SHOW);
            }
            break;
        case kTimerListRefresh:
        case kTimerBindReminder:
        case kTimerBackupReminder:
        case kTimerShowItem:
        case kTimerUpgradeNote:
            // Set by the pages of the password book, backup and firmware; one firing each.
            KillTimer(id);
            break;
        case kTimerClock:
        case kTimerIdle:
            break;
        default:
            Default();
            break;
    }
}

LRESULT CNQLClientDlg::OnHeartbeatReply(WPARAM record, LPARAM) {
    TakeJob(record);
    SetTimer(kTimerHeartbeat, static_cast<UINT>(m_nHeartbeatMinutes) * 60000u);
    return 0;
}

LRESULT CNQLClientDlg::OnVersionCheckReply(WPARAM record, LPARAM) {
    TakeJob(record);
    SetTimer(kTimerVersionCheck, static_cast<UINT>(m_nVersionCheckMinutes) * 60000u);
    return 0;
}

LRESULT CNQLClientDlg::OnFirmwareListReply(WPARAM record, LPARAM list) {
    TakeJob(record);
    // The list belongs to NQLComm; the firmware page reads it once it exists.
    if (list) FreeDLLMemory(reinterpret_cast<void*>(list));
    return 0;
}

LRESULT CNQLClientDlg::OnNetState(WPARAM state, LPARAM) {
    const bool enabled = m_btnCloud.IsWindowEnabled();
    if (state == 1 && enabled) {
        m_btnCloud.EnableWindow(FALSE);
        m_textServer.SetWindowText(L"服务器离线");
        m_textVersion.SetWindowText(L"");
    } else if (state == 0 && !enabled) {
        m_btnCloud.EnableWindow(TRUE);
        m_textServer.SetWindowText(L"已成功连接到服务器");
    }
    return 0;
}
