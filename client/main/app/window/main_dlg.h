// CNQLClientDlg: the client's main window, a borderless layered dialog (template 102) with a title
// bar, five tab buttons and a page area. It owns the token state, the three worker threads, the
// controls and the pages it builds from them, and binds its handlers: each concern's messages and
// state are a member chained into the message map, which reaches the window through the
// interface it declares (the private bases below), never through another handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "button_ex.h"
#include "img_button.h"
#include "layered_dialog.h"
#include "page_backup_list.h"
#include "page_overview.h"
#include "page_tabs.h"
#include "picture_prefetch.h"
#include "static_ex.h"
#include "account_operations.h"
#include "atlimage.h"
#include "backup_handler.h"
#include "book_page.h"
#include "cloud_timers.h"
#include "device_operations.h"
#include "device_state.h"
#include "firmware_handler.h"
#include "firmware_page.h"
#include "host_windows.h"
#include "reg_call_back.h"
#include "threading/thread_handler.h"
#include "win/handles.h"

class BackupRuns;
class VirtualTokenWatch;

// Control and command ids of the main window.
enum MainWindowId : UINT {
    IDC_LOGO = 1123,
    IDC_CLOSE = 1058,
    IDC_HIDE = 1059,
    IDC_SETTINGS = 1062,
    IDC_CLOUD = 1013,
    IDC_STATE_NO_TOKEN = 1353,
    IDC_STATE_NOT_ACTIVATED = 1354,
    IDC_STATE_LOCKED = 1432,
    IDC_STATE_CLOCK_LOST = 1357,
    IDC_STATE_FIRMWARE_TOO_OLD = 1434,
    IDC_STATE_NOT_READY = 1368,
    IDC_BTN_HOMEPAGE = 1541,
    IDC_BTN_SHOW_BACKUP_KEY = 1477,
    ID_TRAY_OPEN = 32773,
    ID_TRAY_EXIT = 32774,
};

inline constexpr UINT kTrayIconId = 8888;
inline constexpr int kTabCount = 5;

class CNQLClientDlg : public CLayeredDialog,
                      public RegCallBack,
                      private CloudTimersHost,
                      private HostWindowsHost,
                      private BackupHost,
                      private FirmwareHost,
                      private DeviceOperationsHost,
                      private AccountOperationsHost,
                      private PageTabsHost {
public:
    explicit CNQLClientDlg(CWnd* parent = nullptr);
    ~CNQLClientDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override;
    void OnDrawBackground(CDC* dc, int width, int height) override;
    CRect OpaqueBackground() const override;

    // Pages: the second generation's set (ShowPage/HidePage) and the first's (ShowPage1/HidePage1).
    // Callers hide the old page, set m_nCurPage, then show the new one.
    void ShowPage(int page);
    void HidePage(int page);
    void ShowPage1(int, int, int page);
    void HidePage1(int page);
    void ShowTabsDisabled();

    // Token connection.
    void DetectDevice();
    void OpenDevice(BOOL reopen);
    // The binding token kept for this serial number; false when none is usable.
    bool LoadBindToken();
    BOOL OnDeviceChange(UINT event, DWORD_PTR data);
    void ShowDeviceState() override;
    void UpdatePresenceUI();
    void UpdateConnectionText();

    BOOL TrayNotify(DWORD message, HICON icon, const wchar_t* tip);

    // Token-state flags.
    bool m_bNewGenPages = false;
    bool m_bNewGenStart = false;
    bool m_bDevicePresent = false;
    bool m_bActivated = false;
    bool m_bHasUserKey = false;
    bool m_bHasBindToken = false;
    bool m_bPinSet = false;
    bool m_bLocked = false;
    bool m_bClockSet = true;
    bool m_bKeepPage = false;
    bool m_bUpgradeBackup = false;
    bool m_bAutoBackup = false;
    bool m_bBackupReminderArmed = false;
    bool m_bBindReminderShown = false;
    int m_nCurPage = 0;

    HICON m_hIcon = nullptr;
    CImage m_imgBackground;
    CImage m_imgRoundRect;   // the data page's, loaded with the pages
    CImage m_imgBlueBottom;  // behind the cloud indicator, loaded after the first paint
    // The background, the skin, the no-token page's picture and the title bar's pictures
    // (TitleBarPictures), in this order, decoded while the window is being built.
    std::optional<PicturePrefetch> m_startPictures;
    static constexpr size_t kStartBackground = 0, kStartSkin = 1, kStartNoToken = 2, kStartTitleBar = 3;

    // Title bar and tabs.
    CImgButton m_btnLogo, m_btnClose, m_btnHide, m_btnSettings, m_btnCloud;
    CStaticEx m_textServer, m_textVersion, m_textDownload, m_textPresence;
    CImgButton m_tabs[kTabCount];

    // State pages 0, 7, 8, 10, 11, 12 and their buttons.
    struct StatePage {
        int page;
        UINT pictureId;
        const wchar_t* picture;
        UINT buttonId;
        const wchar_t* button;
    };
    static const StatePage kStatePages[6];
    CStaticEx m_statePictures[6];
    CButtonEx m_stateButtons[6];

    // The home page (device overview) and the second generation's additions to it.
    CStaticEx m_overviewPicture, m_overviewTitle;
    CStaticEx m_overviewLabels[5];
    CStaticEx m_overviewValues[5];
    CStaticEx m_overviewCounters[2], m_overviewCaptions[2];
    CStaticEx m_newGenPicture;
    CStaticEx m_newGenLabels[3];
    CStaticEx m_newGenValues[3];
    CButtonEx m_btnShowBackupKey;
    // The overview's binding row, clock, lines and count bars (page_overview.h).
    OverviewExtras m_overviewExtras;
    // Page 2, the backup list (page_backup_list.h); its buttons run m_backupPage's handlers.
    BackupListPage m_backupPage;
    bool m_bBound = false;
    bool m_bBackupReminderDone = false;
    // Why the first generation's binding was asked for, and the tab that resumes after it: 0 the
    // reminder (home), 1 the upgrade (firmware), 2 the backup tab (backup), 3 the refused upgrade.
    int m_nBindReason = 0;
    // The periodic binding reminder (timer 5); the program turns it on, window tests opt in.
    bool m_bBindReminder = false;

    // Host dialogs of the skinned pages (host_windows.h).
    HostWindows m_hosts{*this};
    std::unique_ptr<CBookPage> m_pBookPage;  // the password book (page 3), made when first needed
    // The book page, made hidden on first use; null when its window cannot be made.
    CBookPage* BookPage() override;
    void ShowBookPage(bool show);

    // The firmware page, shown by the pages, and the upgrade (firmware_handler.h).
    FirmwarePage m_firmwarePage;
    FirmwareHandler m_firmware{*this};
    void OnUpgradeFirmware() { m_firmware.OnUpgradeFirmware(); }
    LRESULT OnFirmwareDownloaded(WPARAM record, LPARAM answer) {
        return m_firmware.OnFirmwareDownloaded(record, answer);
    }
    LRESULT OnFirmwareUpgraded(WPARAM record, LPARAM status) {
        return m_firmware.OnFirmwareUpgraded(record, status);
    }

    // RegCallBack.
    void ShowFeedbackPage() override;
    void ShowQuickLoginPage() override;
    bool SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName) override {
        return m_deviceOps.SubmitUserFeedback(std::move(siteAddress), std::move(siteName));
    }
    bool IsAsciiString(std::wstring text) override;
    std::string WideToAnsi(std::wstring text) override;
    std::wstring AnsiToWide(std::string text) override;
    TOKEN_STATUS ShowBackupKey() override;
    void ShowResetDevicePage() override;
    void ShowSetPinPage() override;
    void ShowEnterPinPage() override;
    void ResetDeviceByAccount(std::wstring account, std::wstring password, std::wstring code,
                              std::wstring* picturePath, std::wstring pictureCaptcha, uint32_t* errorTimes,
                              bool codeRequired, int* result, unsigned char* resetData,
                              uint32_t resetDataCapacity) override {
        m_deviceOps.ResetDeviceByAccount(std::move(account), std::move(password), std::move(code),
                                         picturePath, std::move(pictureCaptcha), errorTimes, codeRequired,
                                         result, resetData, resetDataCapacity);
    }
    void SendUnlockCaptcha(std::wstring account, int* result) override {
        m_deviceOps.SendUnlockCaptcha(std::move(account), result);
    }
    uint32_t GetUnlockErrorTimes(uint32_t* times) override { return m_deviceOps.GetUnlockErrorTimes(times); }
    void GenUnlockPicCaptcha(std::wstring* picturePath) override {
        m_deviceOps.GenUnlockPicCaptcha(picturePath);
    }
    uint32_t ActivateDevice(int* result) override { return m_deviceOps.ActivateDevice(result); }
    void OnDeviceActivated() override { m_deviceOps.OnDeviceActivated(); }
    void ShowBindLoginPage(std::wstring tips) override;
    void LoginForBind(std::wstring account, std::wstring password, std::wstring pictureCaptcha,
                      std::wstring* picturePath, uint32_t* errorTimes, bool captchaRequired,
                      int* result) override {
        m_account.LoginForBind(std::move(account), std::move(password), std::move(pictureCaptcha),
                               picturePath, errorTimes, captchaRequired, result);
    }
    void BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                    uint32_t* errorTimes, int32_t, int* result) override {
        m_account.BindDevice(std::move(code), std::move(pictureCaptcha), picturePath, errorTimes, result);
    }
    void ResendBindCaptcha(int* result) override { m_account.ResendBindCaptcha(result); }
    void Reserved20(std::wstring) override {}
    void GenBindPicCaptcha(std::wstring* picturePath) override { m_account.GenBindPicCaptcha(picturePath); }
    bool RefreshBToken() override { return m_account.RefreshBToken(); }
    void SetPowerOnPin(std::wstring password, bool* flag, int* result) override {
        m_deviceOps.SetPowerOnPin(std::move(password), flag, result);
    }
    void VerifyPowerOnPin(std::wstring password, int* result) override {
        m_deviceOps.VerifyPowerOnPin(std::move(password), result);
    }
    void SendAccountCaptcha(std::wstring account, std::string purpose, int* result) override {
        m_account.SendAccountCaptcha(std::move(account), std::move(purpose), result);
    }
    void CheckRegisterCaptcha(std::wstring account, std::wstring code, int* result) override {
        m_account.CheckRegisterCaptcha(std::move(account), std::move(code), result);
    }
    void RegisterAndBind(std::wstring password, std::wstring confirmation, int* result) override {
        m_account.RegisterAndBind(std::move(password), std::move(confirmation), result);
    }
    void CheckResetCaptcha(std::wstring account, std::wstring code, int* result) override {
        m_account.CheckResetCaptcha(std::move(account), std::move(code), result);
    }
    void ResetAccountPassword(std::wstring password, std::wstring confirmation, int* result) override {
        m_account.ResetAccountPassword(std::move(password), std::move(confirmation), result);
    }
    void Reserved30() override {}
    TOKEN_STATUS SetDeviceName(std::string name) override {
        return m_deviceOps.SetDeviceName(std::move(name));
    }
    void ExitExclusiveMode() override { m_deviceOps.ExitExclusiveMode(); }
    void ShowPinLengthHint(std::string password, bool* withinLimits) override {
        m_deviceOps.ShowPinLengthHint(std::move(password), withinLimits);
    }
    void SendOldPin(std::string password, TOKEN_STATUS* status) override {
        m_deviceOps.SendOldPin(std::move(password), status);
    }
    void SendNewPin(std::string password, TOKEN_STATUS* status) override {
        m_deviceOps.SendNewPin(std::move(password), status);
    }
    void Reserved36(std::wstring, std::wstring) override {}
    void Reserved37() override {}
    void Reserved38() override {}

    // The binding, sign-up and password-reset flows (account_operations.h).
    AccountOperations m_account{*this};

    // The PIN string the token is opened with while it has no power-on password.
    std::string m_fixedPin;
    unsigned char m_bindToken[64] = {};
    unsigned char m_openResult[128] = {};

    // Message handlers.
    void OnPaint();
    LRESULT OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
    LRESULT OnNcHitTest(CPoint point);
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    LRESULT OnDeviceChangeMessage(WPARAM event, LPARAM data);
    LRESULT OnTrayNotify(WPARAM id, LPARAM mouse);
    LRESULT OnExitQuestion(WPARAM, LPARAM);
    LRESULT OnHelp(WPARAM, LPARAM) { return TRUE; }
    // The heartbeat, the version check and the title bar's cloud texts (cloud_timers.h).
    CloudTimers m_cloudTimers{*this};
    void SetVersionText(const wchar_t* text, bool result) { m_cloudTimers.SetVersionText(text, result); }
    // The tab commands and the count bars (page_tabs.h).
    PageTabs m_tabsHandler{*this};
    void OnTabHome() { m_tabsHandler.OnTabHome(); }
    void OnTabData() { m_tabsHandler.OnTabData(); }
    void OnTabFirmware() { m_tabsHandler.OnTabFirmware(); }
    void OnTabBackup() { m_tabsHandler.OnTabBackup(); }
    void OnTabQuickLogin() { m_tabsHandler.OnTabQuickLogin(); }
    void OnClose();
    void OnHide();
    void OnTrayOpen();
    void OnHomepage();
    void OnLogo();
    void OnShowBackupKey();
    // The settings window of the title bar.
    void OnSettings();
    // The backup runs, the backup page's buttons and the scheduled reminder (backup_handler.h).
    BackupHandler m_backups{*this};
    BackupRuns& Backups() { return m_backups.Backups(); }
    // Gives the backup page's buttons and the backup before an upgrade the backup runs and the
    // restore window.
    void ConnectBackupPage();

    // The token-management commands and the password, activation and reset operations
    // (device_operations.h).
    DeviceOperations m_deviceOps{*this};
    void BeginDeviceOperations() { m_deviceOps.Begin(); }
    void EndDeviceOperations() { m_deviceOps.End(); }
    void OnBindCommand();
    void ShowBindReminder();

    DECLARE_MESSAGE_MAP()

private:
    // CloudTimersHost.
    CWnd& TimerWindow() override { return *this; }
    CStaticEx& VersionLabel() override { return m_textVersion; }
    CStaticEx& ServerLabel() override { return m_textServer; }
    CImgButton& CloudButton() override { return m_btnCloud; }
    // HostWindowsHost.
    CWnd& HostParent() override { return *this; }
    RegCallBack& HostCallBack() override { return *this; }
    void BuildAfterShow() override;
    // BackupHost.
    CWnd& BackupOwner() override { return *this; }
    RegCallBack& BackupCallBack() override { return *this; }
    BackupListPage& BackupPage() override { return m_backupPage; }
    void TokenRestored() override { OpenDevice(FALSE); }
    bool TakeBackupReminder() override;
    // FirmwareHost.
    CWnd& FirmwareWindow() override { return *this; }
    FirmwarePage& FirmwarePageView() override { return m_firmwarePage; }
    int CurrentPage() const override { return m_nCurPage; }
    void ShowFirmwareTab() override { SwitchTab(kPageFirmware); }
    void RefreshPresence() override { UpdatePresenceUI(); }
    void KeepPage(bool keep) override { m_bKeepPage = keep; }
    void ReadRestartedToken() override;
    bool PowerOnPinSet() const override { return m_bPinSet; }
    void AskPowerOnPin() override { ShowEnterPinPage(); }
    void MarkUpgradeBackup() override { m_bUpgradeBackup = true; }
    void StartBinding() override;
    void StartUnlock() override { PostMessage(WM_COMMAND, IDC_BTN_UNLOCK); }
    void OpenMakerSite() override { OnHomepage(); }
    // DeviceOperationsHost.
    CWnd& OperationsWindow() override { return *this; }
    RegCallBack& OperationsCallBack() override { return *this; }
    ThreadHandler* WindowThread() override { return m_handler.get(); }
    const std::string& FixedPin() const override { return m_fixedPin; }
    unsigned char* BindToken() override { return m_bindToken; }
    void BindTokenReceived() override { m_bHasBindToken = true; }
    TokenOpenResult OpenWithFixedPin() override;
    void TokenGone() override { m_bDevicePresent = false; }
    void ShowHomePage() override;
    void ShowDeviceName(const wchar_t* name) override { m_newGenValues[0].SetWindowText(name); }
    void TokenActivated() override;
    void RefreshTokenState() override;
    void TokenUnlocked() override;
    // AccountOperationsHost.
    CWnd& AccountWindow() override { return *this; }
    bool HasBindToken() const override { return m_bHasBindToken; }
    bool HasUserKey() const override { return m_bHasUserKey; }
    void StoreBindToken(const unsigned char* token) override;
    void DropBindToken() override { m_bHasBindToken = false; }
    void MarkUserKey() override { m_bHasUserKey = true; }
    void ShowBindStep2(const std::wstring& account) override;
    // PageTabsHost.
    CWnd& TabsWindow() override { return *this; }
    bool NewGenPagesShown() const override;
    void EnterPage(int page) override;
    void ForgetBackupChoices() override { m_bUpgradeBackup = m_bAutoBackup = false; }
    void RunBinding(int reason) override;

    void BuildTitleBar();
    // The state pages not built yet; only that of onlyPage unless it is kPageNone.
    void BuildStatePages(int onlyPage);
    void BuildOverview();
    // The overview, firmware, backup and state pages. With no token at start the first page is the
    // no-token page: the others are built once the window shows, or as soon as a token is detected
    // or another page asked for, whichever comes first (EnsurePages).
    void BuildPages();
    void EnsurePages();
    void LoadCloudIndicator();
    // The title bar's pictures (its buttons', then the tabs'), full paths.
    static std::vector<std::wstring> TitleBarPictures();
    bool m_pagesDeferred = false;
    void SwitchPage(int page) override;
    void ShowOverview(bool show);
    void ShowNewGenOverview(bool show);
    void FillOverview();
    void FillNewGenOverview();
    // The page code's refreshes (main_dlg_overview.cpp).
    void RefreshFirstGenOverview();
    void ArmBackupReminder();
    void ShowBackupPage(bool show);
    void PlaceTabs(int firstX, int count);
    void EnableTabs(bool enable) override;
    void SwitchTab(int page) { m_tabsHandler.SwitchTab(page); }
    void SetPresenceText(const wchar_t* text) override;
    void ShowCloudTexts(bool show);
    void ShowStatePage(int page, bool show);
    void MarkTab(int page, bool checked);
    void EndKeyWait();
    void QueueFirmwareList() override;
    void CloseDevice();
    static void __cdecl OnVirtualTokensChanged(void* self);
    void OnUiThread(std::function<void()> work) override;
    // The token state the account and password operations use, read on the window's thread (the
    // state's owner): those operations run on the windows' worker threads.
    std::string SerialAnsi() override;
    void* TokenHandle() override;

    CFont m_titleFont;
    std::unique_ptr<ThreadHandler> m_handler;  // made after its window class is registered
    std::unique_ptr<VirtualTokenWatch> m_watch;
    HDEVNOTIFY m_notifyCdrom = nullptr;
    HDEVNOTIFY m_notifyHid = nullptr;
    bool m_bTrayIcon = false;
    nqx::win::UniqueHandle m_threads[3];
};
