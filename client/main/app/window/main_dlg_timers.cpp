// The main window's timers and the replies of the jobs they start.
#include <cstdio>

#include "action_log.h"
#include "backup_runs.h"
#include "client_globals.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "version_check.h"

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
            if (g_pClientThread) {
                // The path travels in the record, which lives until the reply.
                auto job = NewJob(m_hWnd);
                CopyField(job->szFilePath, ActionLogPath().c_str());
                const auto path = reinterpret_cast<LPARAM>(job->szFilePath);
                QueueJob(g_pClientThread, WM_JOB_HEARTBEAT, std::move(job), path);
            }
            break;
        case kTimerVersionCheck:
            KillTimer(kTimerVersionCheck);
            if (g_pClientThread) {
                QueueJob(g_pClientThread, WM_JOB_VERSION_CHECK, NewJob(m_hWnd, 1016), 0);
                SetVersionText(L"版本检查中......", false);
            }
            break;
        case kTimerBackupReminder:
            KillTimer(id);
            // Once per token arrival; marked before the question, which runs a modal loop in
            // which the home page may be entered again.
            m_bBackupReminderDone = true;
            Backups().ScheduledReminder(m_bBound);
            break;
        case kTimerUpgradeNote:
            ShowUpgradeNote();
            break;
        case kTimerBindReminder:
            KillTimer(id);
            if (m_bBindReminder) ShowBindReminder();
            break;
        case kTimerListRefresh:
        case kTimerShowItem:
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
    // The newest version is kept for the upgrade; the firmware page shows its offer.
    const auto* first = reinterpret_cast<const tagFIRMWARELIST*>(list);
    if (first) {
        lstrcpynW(g_newestFirmware, first->szVersion, static_cast<int>(std::size(g_newestFirmware)));
        g_bNewestFirmwareValid = true;
    }
    m_firmwarePage.ShowList(first, g_deviceInfo.szFirmware, m_nCurPage);
    if (first) FreeDLLMemory(reinterpret_cast<void*>(list));
    return 0;
}

void CNQLClientDlg::SetVersionText(const wchar_t* text, bool result) {
    // A visible label is hidden and shown again, so that the layered window repaints it. Whether
    // it is visible is asked before hiding it: asked after, the result never came out red.
    const bool visible = m_textVersion.IsWindowVisible() != FALSE;
    if (visible) m_textVersion.ShowWindow(SW_HIDE);
    if (result && visible) m_textVersion.SetTextFont(L"微软雅黑", 12, RGB(223, 47, 47));
    m_textVersion.SetWindowText(text);
    if (visible) m_textVersion.ShowWindow(SW_SHOW);
}

LRESULT CNQLClientDlg::OnClientDownloadProgress(WPARAM total, LPARAM received) {
    // A total of 0 (not announced) shows 0 rather than dividing by it.
    const uint64_t whole = static_cast<uint32_t>(total);
    const unsigned percent =
        whole ? static_cast<unsigned>(static_cast<uint32_t>(received) * 100ull / whole) : 0;
    wchar_t text[64];
    std::swprintf(text, 64, L"新版本下载中... %u%%", percent);
    SetVersionText(text, false);
    return 0;
}

LRESULT CNQLClientDlg::OnClientInstalling(WPARAM, LPARAM) {
    SetVersionText(L"新版本安装中...", false);
    return 0;
}

LRESULT CNQLClientDlg::OnClientUpdateResult(WPARAM result, LPARAM) {
    switch (result) {
        case kUpdateStarted:
            SetVersionText(L"新版本安装完毕，重启后生效", true);
            break;
        case kUpdateDownloadFailed:
            SetVersionText(L"新版本下载失败", true);
            break;
        case kUpdateRefused:
            SetVersionText(L"新版本校验失败，已删除", true);
            break;
        default:
            SetVersionText(L"新版本安装失败", true);
            break;
    }
    return 0;
}

LRESULT CNQLClientDlg::OnClientUpToDate(WPARAM, LPARAM) {
    SetVersionText(L"已是最新版本", true);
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
