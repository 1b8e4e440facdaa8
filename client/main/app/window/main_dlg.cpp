// The main window's frame: construction, start-up order, painting, dragging, tray icon, exit
// question and the ordered shutdown.
#include "main_dlg.h"
#include "mfc/message_map_chain.h"
#include "device_windows.h"

#include <cstdio>
#include <utility>

#include "action_log.h"
#include "backup_runs.h"
#include "bind_flow.h"
#include "firmware_dialogs.h"
#include "client_globals.h"
#include "job_queue.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "token_use.h"
#include "side_panel_link.h"
#include "shutdown_wait.h"
#include "key_wait.h"
#include "start_trace.h"
#include "win/handles.h"

namespace {

int OriginX() {
    return g_clientSetting.pageOriginX;
}
int OriginY() {
    return g_clientSetting.pageOriginY;
}

CString LoadText(UINT id) {
    wchar_t text[128] = {};
    ::LoadStringW(AfxGetResourceHandle(), id, text, 128);
    return CString(text);
}

}  // namespace

BEGIN_MESSAGE_MAP(CNQLClientDlg, CLayeredDialog)
// Active again: after the dialog manager has put back the focus it saved, the page shown takes the
// keyboard (its field's native window went with the focus when the window was left).
if (message == WM_ACTIVATE) {
    *pResult = Default();
    if (LOWORD(wParam) != WA_INACTIVE) m_pages.WindowActivated();
    return TRUE;
}
CHAIN_MSG_MAP_MEMBER(m_frame)
ON_WM_SHOWWINDOW()
ON_WM_WINDOWPOSCHANGED()
ON_WM_DESTROY()
CHAIN_MSG_MAP_MEMBER(m_cloudTimers)
CHAIN_MSG_MAP_MEMBER(m_backups)
ON_WM_TIMER()
CHAIN_MSG_MAP_MEMBER(m_detection)
CHAIN_MSG_MAP_MEMBER(m_hosts)
CHAIN_MSG_MAP_MEMBER(m_firmware)
CHAIN_MSG_MAP_MEMBER(m_tabsHandler)
CHAIN_MSG_MAP_MEMBER(m_pages)
CHAIN_MSG_MAP_MEMBER(m_reminders)
CHAIN_MSG_MAP_MEMBER(m_deviceOps)
END_MESSAGE_MAP()

CNQLClientDlg::CNQLClientDlg(DeviceContext& device, CWnd* parent) : m_device(device) {
    StartMark("dialog object");
    m_pParentWnd = parent;
    // Three workers: the two large pictures each (the no-token page's after the skin, which is
    // taken last), the title bar's small ones together.
    std::vector<PicturePrefetch::Request> pictures{
        {PrefstoreAPI::res_path(g_clientSetting.backgroundImage), false, true, 0},
        {PrefstoreAPI::res_path(g_clientSetting.layeredSkinImage), true, false, 1},
        {PrefstoreAPI::res_path(MainPages::kStatePages[0].picture), true, true, 1}};
    for (std::wstring& path : MainPages::TitleBarPictures())
        pictures.push_back({std::move(path), true, false, 2});
    m_startPictures.emplace(std::move(pictures));
    g_bRefreshOnDeviceChange = 1;
    ThreadHandler::RegisterWndClass();
    // The token-management pages' windows.
    InstallDeviceWindowMakers(m_hosts.Makers(), m_device);
    StartMark("dialog pictures");
}

CNQLClientDlg::~CNQLClientDlg() {
    // The watch reports through m_handler, which goes first.
    m_detection.EndWatch();
}

BOOL CNQLClientDlg::OnInitDialog() {
    StartMark("init dialog");
    CLayeredDialog::OnInitDialog();
    if (m_startPictures) m_imgBackground = m_startPictures->Take(kStartBackground);
    StartMark("background");
    m_handler = std::make_unique<ThreadHandler>();
    m_deviceOps.Begin();
    m_account.Begin();
    StartMark("device operations");
    // The side panel beside the browser works through the client's browser link.
    InstallSidePanelLink();
    StartMark("side panel link");

    // Lets a second instance's quit request reach this window when it runs elevated.
    if (const nqx::win::UniqueModule user32(::LoadLibraryW(L"User32.dll")); user32) {
        using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
        FARPROC proc = ::GetProcAddress(user32.get(), "ChangeWindowMessageFilterEx");
        if (auto filter = reinterpret_cast<FilterFn>(reinterpret_cast<void*>(proc)))
            filter(m_hWnd, WM_QUIT, 1 /* MSGFLT_ALLOW */, nullptr);
    }

    // The sequences: client, other, command (the token's).
    m_clientThread.Start();
    m_otherThread.Start();
    g_pClientThread = &m_clientThread;
    g_pOtherThread = &m_otherThread;
    g_pCommandThread = &m_device.Runner();

    StartMark("worker threads");
    // The title is how other programs (a second instance, the tray) find this window; the icons
    // come after the first paint (BuildAfterShow).
    SetWindowText(LoadText(IDS_APP_TITLE));
    StartMark("icon and title");
    m_detection.DetectDevice();
    StartMark("detect");

    m_pages.BuildTitleBar(m_startPictures ? &*m_startPictures : nullptr, kStartTitleBar);
    StartMark("title bar");
    // The backup page's buttons and the backup before an upgrade get the backup runs and the
    // restore window.
    m_backups.ConnectPage();
    m_firmware.UpgradeRuns().startAutoBackup = [this](const std::function<void()>& started) {
        return m_backups.Backups().StartAutoBackup(true, started);
    };
    m_firmware.UpgradeRuns().scheduledDialog = [this](const std::function<void()>& started) {
        return m_backups.Backups().RunScheduledBackupDialog(started);
    };
    m_firmware.UpgradeRuns().bindPrompt = [this](int mode) {
        if (!RunBindPrompt(m_hWnd, mode)) return false;
        m_reminders.NoteUpgradeBinding(mode);
        return true;
    };
    if (!m_device.HasToken()) {
        m_pages.BuildStatePages(kPageNoToken,
                                m_startPictures ? m_startPictures->Take(kStartNoToken) : CImage());
        m_pages.DeferPages();
        StartMark("no-token page");
    } else {
        m_pages.BuildPages();
    }
    // DoModal shows and draws the window before it reads this.
    PostMessage(HostWindows::kBuildAfterShowMessage);

    const bool newGen = m_device.NewGeneration();
    if (!newGen) {
        m_detection.OpenDevice(TRUE);
        m_pages.StartWith1(kPageHome);
    }
    StartMark("open+home");
    InitDataFolder();                  // the machine code the cloud jobs send
    if (!newGen) QueueFirmwareList();  // the offer for the token found at start
    if (!newGen) LogAction(kActionStart);
    StartMark("data folder, firmware list, log");
    m_cloudTimers.Start();
    m_detection.StartNotices(*m_handler);

    if (newGen) {
        m_presence.UpdateConnectionText();
        m_detection.MarkNewGenStart();
    } else {
        m_presence.ShowDeviceState();
        m_presence.UpdatePresenceUI();
    }
    StartMark("state shown");
    CImage skin = m_startPictures ? m_startPictures->Take(kStartSkin) : CImage();
    m_startPictures.reset();
    StartMark("skin decoded");
    // The skin's inner rectangle is the background picture's.
    SetLayeredSkin(static_cast<CImage&&>(skin), OriginX(), OriginY(),
                   m_imgBackground.IsNull() ? 900 : m_imgBackground.GetWidth(),
                   m_imgBackground.IsNull() ? 600 : m_imgBackground.GetHeight());
    StartMark("skin");
    // No focus from the dialog manager now: a control focused in a hidden window activates it,
    // which costs Wine its input method set-up before the window can show. The window takes
    // the activation as it shows and gives the focus then (OnWindowPosChanged).
    return FALSE;
}

void CNQLClientDlg::OnShowWindow(BOOL show, UINT status) {
    CLayeredDialog::OnShowWindow(show, status);
    StartMark("shown");
    m_frame.WindowShown(show);
}

void CNQLClientDlg::OnWindowPosChanged(WINDOWPOS* pos) {
    CLayeredDialog::OnWindowPosChanged(pos);
    // The focus the dialog manager gives at creation, given on the first show instead.
    if (!(pos->flags & SWP_SHOWWINDOW) || !m_presence.MarkShown()) return;
    if (m_pages.WindowFirstShown()) return;
    const HWND focus = ::GetFocus();
    if (focus && focus != m_hWnd) return;
    const HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    ::SetFocus(first ? first : m_hWnd);
}

void CNQLClientDlg::EndKeyWait() {
    EndPendingKeyWait(m_device.Handle());
}

void CNQLClientDlg::OnDestroy() {
    CLayeredDialog::OnDestroy();
    // The watcher reports through m_handler: it ends first.
    m_detection.EndWatch();
    EndKeyWait();
    m_deviceOps.End();
    m_account.End();
    m_cloudTimers.Stop();
    KillTimer(3);
    HTTP_Cancel();
    // Each sequence finishes its running job (the cancelled downloads end theirs at once) and drops
    // the rest; they end together within one limit, so that none still runs a job on the token or
    // inside NQLComm when it is closed and the process ends.
    g_pClientThread = nullptr;
    g_pCommandThread = nullptr;
    g_pOtherThread = nullptr;
    const bool workersEnded = StopSequencesTogether(
        {{[this] { m_device.RequestRunnerStop(); }, [this](DWORD ms) { return m_device.StopRunner(ms); }},
         {[this] { m_clientThread.RequestStop(); },
          [this](DWORD ms) { return m_clientThread.StopWithin(ms); }},
         {[this] { m_otherThread.RequestStop(); },
          [this](DWORD ms) { return m_otherThread.StopWithin(ms); }}},
        {ClientUpdateLock, ActionLogLock, FirmwareLock}, &HTTP_Cancel, 5000);
    // A worker still running may be inside a job: its record and the token stay to the process end.
    if (workersEnded) DeleteQueuedJobs();
    m_frame.RemoveTrayIcon();
    m_detection.EndNotices();
    m_imgBackground.Destroy();
    m_hosts.Destroy();
    m_handler.reset();
    if (workersEnded) m_detection.CloseDevice();
}

void CNQLClientDlg::ReadRestartedToken() {
    m_detection.DetectDevice();
    if (!m_device.NewGeneration()) m_detection.OpenDevice(TRUE);
}

void CNQLClientDlg::BuildAfterShow() {
    StartMark("first paint");
    // Shown only by the task bar and the window switcher, which the first paint does not need:
    // each costs Wine a conversion of both icons for the window manager (2-5 ms).
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_frame.Icon()));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_frame.Icon()));
    if (auto afterFirstPaint = std::exchange(m_afterFirstPaint, nullptr)) afterFirstPaint();
    StartMark("after first paint");
    m_pages.LoadCloudIndicator();
    m_pages.EnsurePages();
}
