// The main window's frame: construction, start-up order, painting, dragging, tray icon, exit
// question and the ordered shutdown.
#include "main_dlg.h"
#include "mfc/message_map_chain.h"
#include "device_windows.h"

#include <dbt.h>
#include <shellapi.h>

#include <cstdio>

#include "action_log.h"
#include "backup_runs.h"
#include "bind_flow.h"
#include "settings_frame_wnd.h"
#include "dialog_msg_box.h"
#include "firmware_dialogs.h"
#include "client_globals.h"
#include "premultiply.h"
#include "job_queue.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "token_use.h"
#include "maker_pages.h"
#include "virtual_token_watch.h"
#include "worker_threads.h"
#include "side_panel_link.h"
#include "shutdown_wait.h"
#include "start_trace.h"
#include "win/handles.h"

namespace {

constexpr GUID kCdromInterface = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kHidInterface = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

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

HDEVNOTIFY RegisterFor(HWND window, const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CNQLClientDlg, CLayeredDialog)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
CHAIN_MSG_MAP_MEMBER(m_cloudTimers)
CHAIN_MSG_MAP_MEMBER(m_backups)
ON_WM_TIMER()
ON_MESSAGE(WM_QUERYDRAGICON, &CNQLClientDlg::OnQueryDragIcon)
ON_MESSAGE(WM_HELP, &CNQLClientDlg::OnHelp)
ON_MESSAGE(WM_DEVICECHANGE, &CNQLClientDlg::OnDeviceChangeMessage)
CHAIN_MSG_MAP_MEMBER(m_hosts)
ON_MESSAGE(WM_TRAY_NOTIFY, &CNQLClientDlg::OnTrayNotify)
ON_MESSAGE(WM_EXIT_QUESTION, &CNQLClientDlg::OnExitQuestion)
CHAIN_MSG_MAP_MEMBER(m_firmware)
CHAIN_MSG_MAP_MEMBER(m_tabsHandler)
ON_COMMAND(IDC_CLOSE, &CNQLClientDlg::OnClose)
ON_COMMAND(IDC_HIDE, &CNQLClientDlg::OnHide)
ON_COMMAND(ID_TRAY_OPEN, &CNQLClientDlg::OnTrayOpen)
ON_COMMAND(ID_TRAY_EXIT, &CNQLClientDlg::OnCancel)
ON_COMMAND(IDC_LOGO, &CNQLClientDlg::OnLogo)
ON_COMMAND(IDC_BTN_HOMEPAGE, &CNQLClientDlg::OnHomepage)
ON_COMMAND(IDC_BTN_SHOW_BACKUP_KEY, &CNQLClientDlg::OnShowBackupKey)
ON_COMMAND(IDC_SETTINGS, &CNQLClientDlg::OnSettings)
// Token management.
ON_COMMAND(IDC_BTN_BIND, &CNQLClientDlg::OnBindCommand)
CHAIN_MSG_MAP_MEMBER(m_deviceOps)
END_MESSAGE_MAP()

CNQLClientDlg::CNQLClientDlg(CWnd* parent) {
    StartMark("dialog object");
    m_pParentWnd = parent;
    m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    // Three workers: the two large pictures each (the no-token page's after the skin, which is
    // taken last), the title bar's small ones together.
    std::vector<PicturePrefetch::Request> pictures{
        {PrefstoreAPI::res_path(g_clientSetting.backgroundImage), false, true, 0},
        {PrefstoreAPI::res_path(g_clientSetting.layeredSkinImage), true, false, 1},
        {PrefstoreAPI::res_path(kStatePages[0].picture), true, true, 1}};
    for (std::wstring& path : TitleBarPictures()) pictures.push_back({std::move(path), true, false, 2});
    m_startPictures.emplace(std::move(pictures));
    DeviceContext::Instance().SetHandle(NQLCOMM_NO_DEVICE);
    g_bRefreshOnDeviceChange = 1;
    // A setting of the installation, "417294" unless it says otherwise.
    wchar_t pin[32] = {};
    m_fixedPin = "417294";
    if (ReadConfigFun(L"Client", L"FixedPin", pin, sizeof pin) > 0) m_fixedPin = WideToAnsi(pin);
    ThreadHandler::RegisterWndClass();
    // The token-management pages' windows.
    InstallDeviceWindowMakers(m_hosts.m_hostMakers);
    StartMark("dialog pictures");
}

CNQLClientDlg::~CNQLClientDlg() = default;

BOOL CNQLClientDlg::OnInitDialog() {
    StartMark("init dialog");
    CLayeredDialog::OnInitDialog();
    if (m_startPictures) m_imgBackground = m_startPictures->Take(kStartBackground);
    StartMark("background");
    m_handler = std::make_unique<ThreadHandler>();
    BeginDeviceOperations();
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

    // Worker threads: client, other, command. Their handles are kept so that shutdown can let
    // them finish before the token and the library go away.
    const CRuntimeClass* classes[3] = {RUNTIME_CLASS(CDownloadClientThread),
                                       RUNTIME_CLASS(CDownloadOtherThread),
                                       RUNTIME_CLASS(CDownloadCommandThread)};
    CWinThread** slots[3] = {&g_pClientThread, &g_pOtherThread, &g_pCommandThread};
    // Made suspended and started together: each start waits for the thread's message queue, and
    // three such waits in a row cost three thread starts.
    for (int i = 0; i < 3; ++i)
        *slots[i] = AfxBeginThread(classes[i], THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED, nullptr);
    for (CWinThread** slot : slots)
        if (*slot) ::ResumeThread((*slot)->m_hThread);
    for (int i = 0; i < 3; ++i) {
        HANDLE copy = nullptr;
        if (*slots[i] && ::DuplicateHandle(::GetCurrentProcess(), (*slots[i])->m_hThread,
                                           ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0))
            m_threads[i].reset(copy);
    }

    StartMark("worker threads");
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    SetWindowText(LoadText(IDS_APP_TITLE));

    StartMark("icon and title");
    DetectDevice();
    StartMark("detect");

    BuildTitleBar();
    StartMark("title bar");
    // The threads start (every library's thread attach) while the title bar is built; nothing is
    // posted to them before this.
    for (CWinThread** slot : slots)
        if (*slot) (*slot)->WaitStarted();
    StartMark("worker threads started");
    ConnectBackupPage();
    if (g_hDevice == NQLCOMM_NO_DEVICE) {
        BuildStatePages(kPageNoToken);
        m_pagesDeferred = true;
        StartMark("no-token page");
    } else {
        BuildPages();
    }
    // DoModal shows and draws the window before it reads this.
    PostMessage(HostWindows::kBuildAfterShowMessage);

    if (!g_bNewGenDevice) {
        OpenDevice(TRUE);
        m_nCurPage = kPageHome;
        ShowPage1(0, 0, kPageHome);
    }
    StartMark("open+home");
    InitDataFolder();                           // the machine code the cloud jobs send
    if (!g_bNewGenDevice) QueueFirmwareList();  // the offer for the token found at start
    if (!g_bNewGenDevice) LogAction(kActionStart);
    StartMark("data folder, firmware list, log");
    m_cloudTimers.Start();
    m_notifyCdrom = RegisterFor(m_hWnd, kCdromInterface);
    m_notifyHid = RegisterFor(m_hWnd, kHidInterface);
    if (VirtualTokenWatch::Wanted()) {
        m_watch =
            std::make_unique<VirtualTokenWatch>(*m_handler, &CNQLClientDlg::OnVirtualTokensChanged, this);
        m_watch->Start();
    }

    if (g_bNewGenDevice) {
        UpdateConnectionText();
        m_bNewGenStart = true;
    } else {
        ShowDeviceState();
        UpdatePresenceUI();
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
    return TRUE;
}

void CNQLClientDlg::BuildPages() {
    if (m_imgRoundRect.Load(PrefstoreAPI::res_path(L"RES\\roundRect.png").c_str()) == S_OK)
        PremultiplyAlpha(m_imgRoundRect);
    BuildOverview();
    StartMark("overview");
    m_firmwarePage.Build(this, g_clientSetting.pageOriginX, g_clientSetting.pageOriginY);
    StartMark("firmware page");
    m_backupPage.Build(this, &m_imgBackground);
    StartMark("backup page");
    BuildStatePages(kPageNone);
    StartMark("state pages");
}

void CNQLClientDlg::EnsurePages() {
    if (!m_pagesDeferred) return;
    m_pagesDeferred = false;
    BuildPages();
}

namespace {

// The band's texts paint their own background (a new text must cover the old one); it is the
// band's colour of the page shown, white on some pages, or they leave a blue strip on a white band.
void FollowBandColour(std::initializer_list<CStaticEx*> texts, COLORREF fill) {
    for (CStaticEx* text : texts) {
        LOGBRUSH current{};
        if (text->m_brushBack.m_hObject &&
            ::GetObjectW(text->m_brushBack.m_hObject, sizeof current, &current) == sizeof current &&
            current.lbColor == fill)
            continue;
        text->m_brushBack.DeleteObject();
        text->m_brushBack.CreateSolidBrush(fill);
        if (text->m_hWnd) text->Invalidate(FALSE);
    }
}

}  // namespace

void CNQLClientDlg::OnDrawBackground(CDC* dc, int, int) {
    const int x = OriginX(), y = OriginY();
    if (!m_imgBackground.IsNull())
        m_imgBackground.BitBlt(*dc, x, y, m_imgBackground.GetWidth(), m_imgBackground.GetHeight(), 0, 0,
                               SRCCOPY);
    CRect band(x, y + 560, x + 900, y + 600);
    COLORREF fill = RGB(14, 143, 231);
    if (m_nCurPage == kPageBackup || m_nCurPage == kPageFirmware || m_nCurPage == kPageQuickLogin) {
        fill = RGB(255, 255, 255);
    } else if (m_nCurPage == kPageData && !m_imgRoundRect.IsNull()) {
        CBrush grey;
        grey.CreateSolidBrush(RGB(223, 223, 223));
        CRect strip(x, y + 150, x + 900, y + 190);
        ::FillRect(*dc, &strip, static_cast<HBRUSH>(grey.m_hObject));
        m_imgRoundRect.AlphaBlend(*dc, x + 685, y + 202, m_imgRoundRect.GetWidth(),
                                  m_imgRoundRect.GetHeight(), 0, 0, m_imgRoundRect.GetWidth(),
                                  m_imgRoundRect.GetHeight());
        fill = RGB(255, 255, 255);
    }
    CBrush brush;
    brush.CreateSolidBrush(fill);
    ::FillRect(*dc, &band, static_cast<HBRUSH>(brush.m_hObject));
    FollowBandColour({&m_textServer, &m_textVersion, &m_textDownload}, fill);
}

CRect CNQLClientDlg::OpaqueBackground() const {
    if (m_imgBackground.IsNull() || m_imgBackground.HasAlphaChannel()) return CRect();
    return CRect(CPoint(OriginX(), OriginY()),
                 CSize(m_imgBackground.GetWidth(), m_imgBackground.GetHeight()));
}

void CNQLClientDlg::OnPaint() {
    if (!::IsIconic(m_hWnd)) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    const int cx = ::GetSystemMetrics(SM_CXICON), cy = ::GetSystemMetrics(SM_CYICON);
    ::DrawIcon(dc, (client.Width() - cx + 1) / 2, (client.Height() - cy + 1) / 2, m_hIcon);
}

LRESULT CNQLClientDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = Default();
    if (hit != HTCLIENT) return hit;
    ScreenToClient(&point);
    return point.y < 65 ? HTCAPTION : hit;
}

void CNQLClientDlg::OnShowWindow(BOOL show, UINT status) {
    CLayeredDialog::OnShowWindow(show, status);
    StartMark("shown");
    if (show && m_bTrayIcon) TrayNotify(NIM_DELETE, m_hIcon, L"");
}

BOOL CNQLClientDlg::TrayNotify(DWORD message, HICON icon, const wchar_t* tip) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hWnd;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon = icon;
    lstrcpynW(data.szTip, tip, static_cast<int>(std::size(data.szTip)));
    const BOOL done = ::Shell_NotifyIconW(message, &data);
    if (message == NIM_ADD) m_bTrayIcon = true;
    if (message == NIM_DELETE) m_bTrayIcon = false;
    return done;
}

LRESULT CNQLClientDlg::OnTrayNotify(WPARAM, LPARAM mouse) {
    if (mouse == WM_RBUTTONDOWN) {
        HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_TRAY_MENU));
        if (!menu) return 0;
        POINT at{};
        ::GetCursorPos(&at);
        ::SetForegroundWindow(m_hWnd);
        const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        ::TrackPopupMenu(::GetSubMenu(menu, 0), align | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr);
        ::DestroyMenu(menu);
    } else if (mouse == WM_LBUTTONDOWN) {
        OnTrayOpen();
    }
    return 0;
}

void CNQLClientDlg::OnTrayOpen() {
    ShowWindow(SW_SHOW);
    if (Companion().m_hWnd) Companion().ShowWindow(SW_SHOW);
    ::SetForegroundWindow(m_hWnd);
}

void CNQLClientDlg::OnHide() {
    EndKeyWait();
    ShowWindow(SW_HIDE);
    if (Companion().m_hWnd) Companion().ShowWindow(SW_HIDE);
    TrayNotify(NIM_ADD, m_hIcon, LoadText(IDS_APP_TITLE));
}

void CNQLClientDlg::OnClose() {
    EndKeyWait();
    SendMessage(WM_CLOSE);
}

void CNQLClientDlg::OnCancel() {
    CDialog_MsgBox box;
    if (box.ShowMsg(m_hWnd, L"确定要退出Norqix么？", L"Norqix", MB_OKCANCEL, CDialog_MsgBox::kIconAlert) ==
        IDOK)
        CDialog::OnCancel();
}

LRESULT CNQLClientDlg::OnExitQuestion(WPARAM, LPARAM) {
    OnCancel();
    return 1;
}

void CNQLClientDlg::OnHomepage() {
    ::ShellExecuteW(m_hWnd, L"open", MakerHomePage().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CNQLClientDlg::OnLogo() {
    LogAction(kActionLogo);
    OnHomepage();
}

void CNQLClientDlg::OnShowBackupKey() {
    ShowBackupKey();
}

void CNQLClientDlg::EndKeyWait() {
    if (g_hDevice != NQLCOMM_NO_DEVICE &&
        dev_getResponse(g_hDevice, nullptr, 0, 0, 0) == TOKEN_STATUS_WAIT_KEY)
        dev_exitExclusiveMode(g_hDevice);
}

void CNQLClientDlg::OnDestroy() {
    CLayeredDialog::OnDestroy();
    // The watcher reports through m_handler: it ends first.
    m_watch.reset();
    EndKeyWait();
    EndDeviceOperations();
    m_cloudTimers.Stop();
    KillTimer(3);
    HTTP_Cancel();
    if (g_pCommandThread) g_pCommandThread->PostThreadMessage(WM_QUIT, 0, 0);
    WaitOutCancelling(ClientUpdateLock, &HTTP_Cancel);
    WaitOutCancelling(ActionLogLock, &HTTP_Cancel);
    if (g_pClientThread) g_pClientThread->PostThreadMessage(WM_QUIT, 0, 0);
    WaitOutCancelling(FirmwareLock, &HTTP_Cancel);
    if (g_pOtherThread) g_pOtherThread->PostThreadMessage(WM_QUIT, 0, 0);
    // The threads end on their own; give them a moment so that none still runs a job on the token
    // or inside NQLComm when it is closed and the process ends.
    HANDLE threads[3];
    DWORD count = 0;
    for (auto& thread : m_threads)
        if (thread) threads[count++] = thread.get();
    const bool workersEnded = !count || ::WaitForMultipleObjects(count, threads, TRUE, 5000) == WAIT_OBJECT_0;
    g_pClientThread = g_pCommandThread = g_pOtherThread = nullptr;
    // A worker still running may be inside a job: its record and the token stay to the process end.
    if (workersEnded) DeleteQueuedJobs();
    if (m_bTrayIcon) TrayNotify(NIM_DELETE, m_hIcon, L"");
    if (m_notifyCdrom) ::UnregisterDeviceNotification(m_notifyCdrom);
    if (m_notifyHid) ::UnregisterDeviceNotification(m_notifyHid);
    m_imgBackground.Destroy();
    m_hosts.Destroy();
    m_handler.reset();
    if (workersEnded) CloseDevice();
}

void CNQLClientDlg::CloseDevice() {
    DeviceContext::Instance().Close();
}

void CNQLClientDlg::ConnectBackupPage() {
    m_backups.ConnectPage();
    m_firmware.m_upgradeBackupRuns.startAutoBackup = [this] { return Backups().StartAutoBackup(true); };
    m_firmware.m_upgradeBackupRuns.scheduledDialog = [this] { return Backups().RunScheduledBackupDialog(); };
    m_firmware.m_upgradeBackupRuns.bindPrompt = [this](int mode) {
        if (!RunBindPrompt(m_hWnd, mode)) return false;
        m_nBindReason = mode == 1 ? 1 : 3;
        return true;
    };
}

bool CNQLClientDlg::TakeBackupReminder() {
    m_bBackupReminderDone = true;
    return m_bBound;
}

void CNQLClientDlg::OnSettings() {
    EndKeyWait();
    LogAction(kActionSettings);
    ShowSettingsWindow(m_hWnd);
}

void CNQLClientDlg::ReadRestartedToken() {
    DetectDevice();
    if (!g_bNewGenDevice) OpenDevice(TRUE);
}

void CNQLClientDlg::StartBinding() {
    PostMessage(WM_COMMAND, IDC_BTN_BIND);
}

void CNQLClientDlg::BuildAfterShow() {
    StartMark("first paint");
    LoadCloudIndicator();
    EnsurePages();
}
