/*
 * Runs the heartbeat and the version check as one-shot timers. When one fires, OnTimer kills it
 * and queues a job on the client worker. The job's reply hands the record back through TakeJob and
 * arms the timer again, every 5 or 30 minutes. Progress and results of the client update appear in
 * the version label through SetVersionText. Network-state messages switch the cloud button and the
 * server label between online and offline.
 */
#include "cloud_timers.h"

#include <cstdio>

#include "action_log.h"
#include "client_globals.h"
#include "img_button.h"
#include "job_queue.h"
#include "static_ex.h"
#include "version_check.h"
#include "download_folder.h"
#include "maker_signature.h"

namespace {
constexpr wchar_t kVersionChecking[] = L"版本检查中......";
}

BEGIN_MESSAGE_MAP(CloudTimers, CCmdTarget)
// The window's other timers go on to the entries after this map.
if (message == WM_TIMER && (wParam == kTimerHeartbeat || wParam == kTimerVersionCheck)) {
    // The two cloud timers are handled here and stop here; TRUE keeps them from reaching the map's
    // later entries.
    OnTimer(wParam);
    return TRUE;
}
ON_MESSAGE(WM_JOB_VERSION_CHECK, &CloudTimers::OnVersionCheckReply)
ON_MESSAGE(WM_JOB_HEARTBEAT, &CloudTimers::OnHeartbeatReply)
ON_MESSAGE(WM_NET_STATE, &CloudTimers::OnNetState)
ON_MESSAGE(WM_CLIENT_DOWNLOAD_PROGRESS, &CloudTimers::OnClientDownloadProgress)
ON_MESSAGE(WM_CLIENT_INSTALLING, &CloudTimers::OnClientInstalling)
ON_MESSAGE(WM_CLIENT_UPDATE_RESULT, &CloudTimers::OnClientUpdateResult)
ON_MESSAGE(WM_CLIENT_UP_TO_DATE, &CloudTimers::OnClientUpToDate)
END_MESSAGE_MAP()

void CloudTimers::Start() {
    // The first heartbeat and the first version check come one second after Start.
    window_.SetTimer(kTimerHeartbeat, 1000);
    window_.SetTimer(kTimerVersionCheck, 1000);
}

void CloudTimers::Stop() {
    window_.KillTimer(kTimerHeartbeat);
    window_.KillTimer(kTimerVersionCheck);
}

void CloudTimers::OnTimer(UINT_PTR id) {
    CWnd& window = window_;
    // Killed before anything else, so only a reply arms it again; when there is no client thread,
    // the timer stays off until the next Start.
    window.KillTimer(id);
    if (!g_pClientThread) return;
    if (id == kTimerHeartbeat) {
        // The path travels in the record, which lives until the reply.
        auto job = NewJob(window.m_hWnd);
        CopyField(job->szFilePath, ActionLogPath().c_str());
        QueueJob(g_pClientThread, WM_JOB_HEARTBEAT, std::move(job), [](tagDOWNLOAD_MSG& record) -> LPARAM {
            // An empty path, meaning no data folder, skips the upload inside the job.
            if (record.szFilePath[0]) SendHeartbeat(record.hwndReply, record.szFilePath);
            return 0;
        });
    } else {
        QueueJob(g_pClientThread, WM_JOB_VERSION_CHECK, NewJob(window.m_hWnd, 1016),
                 [](tagDOWNLOAD_MSG& record) -> LPARAM {
                     // Held for the whole of RunVersionCheck, including any download and installer
                     // start it makes.
                     CSingleLock lock(&ClientUpdateLock, TRUE);
                     VersionCheckOptions options;
                     options.makerKey = ClientMakerKey();
                     options.folder = DownloadFolder();
                     options.start = &StartInstaller;
                     RunVersionCheck(record.hwndReply, options);
                     return 0;
                 });
        // Shown right after queueing; OnVersionCheckReply clears it if nothing else was written
        // meanwhile.
        SetVersionText(kVersionChecking, false);
    }
}

LRESULT CloudTimers::OnHeartbeatReply(WPARAM record, LPARAM) {
    TakeJob(record);
    // The interval is given in minutes, so the default of 5 gives 300000 ms.
    window_.SetTimer(kTimerHeartbeat, static_cast<UINT>(m_nHeartbeatMinutes) * 60000u);
    return 0;
}

LRESULT CloudTimers::OnVersionCheckReply(WPARAM record, LPARAM) {
    TakeJob(record);
    // A check the cloud did not answer, when it was already known offline, wrote nothing after
    // its "checking" text; the check is over all the same.
    if (version_.GetWindowText() == kVersionChecking) version_.SetWindowText(L"");
    // The default of 30 minutes gives 1800000 ms.
    window_.SetTimer(kTimerVersionCheck, static_cast<UINT>(m_nVersionCheckMinutes) * 60000u);
    return 0;
}

void CloudTimers::SetVersionText(const wchar_t* text, bool result) {
    // A visible label is hidden and shown again, so that the layered window repaints it. Whether
    // it is visible is asked before hiding it: asked after, the result never came out red.
    CStaticEx& label = version_;
    const bool visible = label.IsWindowVisible() != FALSE;
    if (visible) label.ShowWindow(SW_HIDE);
    // The red font is applied only to a visible label shown with a result; a hidden label keeps
    // its font.
    if (result && visible) label.SetTextFont(L"微软雅黑", 12, RGB(223, 47, 47));
    label.SetWindowText(text);
    if (visible) label.ShowWindow(SW_SHOW);
}

LRESULT CloudTimers::OnClientDownloadProgress(WPARAM total, LPARAM received) {
    // A total of 0 (not announced) shows 0 rather than dividing by it.
    const uint64_t whole = static_cast<uint32_t>(total);
    // Only the low 32 bits of each value are used. The product is computed in 64 bits, so it
    // cannot overflow: a total of 2000 with 500 received gives 50000 / 2000 = 25, shown as "25%".
    const unsigned percent =
        whole ? static_cast<unsigned>(static_cast<uint32_t>(received) * 100ull / whole) : 0;
    wchar_t text[64];
    std::swprintf(text, 64, L"新版本下载中... %u%%", percent);
    SetVersionText(text, false);
    return 0;
}

LRESULT CloudTimers::OnClientInstalling(WPARAM, LPARAM) {
    SetVersionText(L"新版本安装中...", false);
    return 0;
}

LRESULT CloudTimers::OnClientUpdateResult(WPARAM result, LPARAM) {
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
        // Any other code, including unknown ones, shows the install failure.
        default:
            SetVersionText(L"新版本安装失败", true);
            break;
    }
    return 0;
}

LRESULT CloudTimers::OnClientUpToDate(WPARAM, LPARAM) {
    SetVersionText(L"已是最新版本", true);
    return 0;
}

LRESULT CloudTimers::OnNetState(WPARAM state, LPARAM) {
    CImgButton& cloud = cloud_;
    const bool enabled = cloud.IsWindowEnabled();
    // Acts only on a change: a repeated failure with the button already disabled rewrites nothing,
    // and any state other than 0 or 1 is ignored.
    if (state == 1 && enabled) {
        cloud.EnableWindow(FALSE);
        server_.SetWindowText(L"服务器离线");
        version_.SetWindowText(L"");
    } else if (state == 0 && !enabled) {
        cloud.EnableWindow(TRUE);
        server_.SetWindowText(L"已成功连接到服务器");
    }
    return 0;
}
