// CNQLClientDlg: the client's main window, a borderless layered dialog (template 102) with a title
// bar, five tab buttons and a page area. It owns the token state, the three worker threads and
// their replies, the timers and the pages it builds from its own controls.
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
#include "picture_prefetch.h"
#include "static_ex.h"
#include "atlimage.h"
#include "book_page.h"
#include "device_state.h"
#include "firmware_backup.h"
#include "firmware_page.h"
#include "host_dialogs.h"
#include "reg_call_back.h"
#include "threading/thread_handler.h"
#include "win/handles.h"

class BackupRuns;
class VirtualTokenWatch;
class CDlg_UpgradeShowMsg;
class KeyPressBox;

// Control and command ids of the main window.
enum MainWindowId : UINT {
    IDC_TAB_HOME = 1007,
    IDC_TAB_DATA = 1045,
    IDC_TAB_FIRMWARE = 1005,
    IDC_TAB_BACKUP = 1003,
    IDC_TAB_QUICK_LOGIN = 1454,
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
    IDC_BTN_ACTIVATE = 1350,
    IDC_BTN_UNLOCK = 1438,
    IDC_BTN_RESET_CLOCK = 1439,
    IDC_BTN_UPGRADE_OLD = 1433,
    IDC_BTN_SHOW_BACKUP_KEY = 1477,
    ID_TRAY_OPEN = 32773,
    ID_TRAY_EXIT = 32774,
};

inline constexpr UINT kTrayIconId = 8888;
inline constexpr int kTabCount = 5;

class CNQLClientDlg : public CLayeredDialog, public RegCallBack {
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
    void ShowDeviceState();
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
    int m_nHeartbeatMinutes = 5;
    int m_nVersionCheckMinutes = 30;

    HICON m_hIcon = nullptr;
    CImage m_imgBackground;
    CImage m_imgRoundRect;   // the data page's, loaded with the pages
    CImage m_imgBlueBottom;  // behind the cloud indicator, loaded after the first paint
    // The background, the skin and the title bar's pictures (TitleBarPictures), in this order,
    // decoded while the window is being built.
    std::optional<PicturePrefetch> m_startPictures;
    static constexpr size_t kStartBackground = 0, kStartSkin = 1, kStartTitleBar = 2;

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

    // Host dialogs of the skinned pages, made by OnInitDialog from m_hostMakers.
    HostedWindowMakers m_hostMakers;
    std::unique_ptr<CDialog_flashLogin> m_pFlashLoginDlg;
    std::unique_ptr<CDialog_PwdDlg> m_pPwdDlg;
    std::unique_ptr<CDialog_BindDlg> m_pBindDlg;
    std::unique_ptr<Dialog_BindDlgStep2> m_pBindStep2Dlg;
    std::unique_ptr<Dialog_Reset_Device> m_pResetDeviceDlg;
    std::unique_ptr<CDialog_ActiveDlg> m_pActiveDlg;
    std::unique_ptr<Dialog_UserFeedup> m_pFeedbackDlg;
    std::unique_ptr<CBookPage> m_pBookPage;  // the password book (page 3), made when first needed
    // The book page, made hidden on first use; null when its window cannot be made.
    CBookPage* BookPage();
    void ShowBookPage(bool show);
    // The overview's count bars (kUsageBarClickMessage): wParam the bar's id.
    LRESULT OnCountBarClick(WPARAM control, LPARAM);

    // The firmware page and the upgrade (firmware_window.cpp). The backup pages set the runs;
    // m_pUpgradeSteps is made from them on first use unless set before.
    FirmwarePage m_firmwarePage;
    UpgradeBackupRuns m_upgradeBackupRuns;
    std::unique_ptr<UpgradeBackupSteps> m_pUpgradeSteps;
    std::unique_ptr<CDlg_UpgradeShowMsg> m_pUpgradeNote;
    KeyPressBox* m_pKeyPressBox = nullptr;  // while the modal key-press box runs
    bool m_bKeyPressAsked = false;
    void OnUpgradeFirmware();
    LRESULT OnFirmwareDownloaded(WPARAM record, LPARAM answer);
    LRESULT OnFirmwareUpgraded(WPARAM record, LPARAM status);
    LRESULT OnHttpProgress(WPARAM total, LPARAM received);
    LRESULT OnFirmwareProgress(WPARAM total, LPARAM done);
    void ShowUpgradeNote();
    void CloseUpgradeNote();

    // RegCallBack.
    void ShowFeedbackPage() override;
    void ShowQuickLoginPage() override;
    bool SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName) override;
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
                              uint32_t resetDataCapacity) override;
    void SendUnlockCaptcha(std::wstring account, int* result) override;
    uint32_t GetUnlockErrorTimes(uint32_t* times) override;
    void GenUnlockPicCaptcha(std::wstring* picturePath) override;
    uint32_t ActivateDevice(int* result) override;
    void OnDeviceActivated() override;
    void ShowBindLoginPage(std::wstring tips) override;
    void LoginForBind(std::wstring account, std::wstring password, std::wstring pictureCaptcha,
                      std::wstring* picturePath, uint32_t* errorTimes, bool captchaRequired,
                      int* result) override;
    void BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                    uint32_t* errorTimes, int32_t ignored, int* result) override;
    void ResendBindCaptcha(int* result) override;
    void Reserved20(std::wstring) override {}
    void GenBindPicCaptcha(std::wstring* picturePath) override;
    bool RefreshBToken() override;
    void SetPowerOnPin(std::wstring password, bool* flag, int* result) override;
    void VerifyPowerOnPin(std::wstring password, int* result) override;
    void SendAccountCaptcha(std::wstring account, std::string purpose, int* result) override;
    void CheckRegisterCaptcha(std::wstring account, std::wstring code, int* result) override;
    void RegisterAndBind(std::wstring password, std::wstring confirmation, int* result) override;
    void CheckResetCaptcha(std::wstring account, std::wstring code, int* result) override;
    void ResetAccountPassword(std::wstring password, std::wstring confirmation, int* result) override;
    void Reserved30() override {}
    TOKEN_STATUS SetDeviceName(std::string name) override;
    void ExitExclusiveMode() override;
    void ShowPinLengthHint(std::string password, bool* withinLimits) override;
    void SendOldPin(std::string password, TOKEN_STATUS* status) override;
    void SendNewPin(std::string password, TOKEN_STATUS* status) override;
    void Reserved36(std::wstring, std::wstring) override {}
    void Reserved37() override {}
    void Reserved38() override {}

    // The binding, sign-up and password-reset flow in progress (main_dlg_account.cpp); secrets are
    // wiped once a flow reached its end.
    std::wstring m_strBindAccount, m_strBindPassword, m_strBindCode;
    bool m_bBindAccountIsPhone = false;
    std::wstring m_strCheckedAccount, m_strCheckedCode;
    unsigned char m_userKey[512] = {};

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
    LRESULT OnVersionCheckReply(WPARAM record, LPARAM);
    LRESULT OnHeartbeatReply(WPARAM record, LPARAM);
    LRESULT OnFirmwareListReply(WPARAM record, LPARAM list);
    LRESULT OnNetState(WPARAM state, LPARAM);
    // The version check's progress and result in the version label (main_dlg_timers.cpp).
    LRESULT OnClientDownloadProgress(WPARAM total, LPARAM received);
    LRESULT OnClientInstalling(WPARAM, LPARAM);
    LRESULT OnClientUpdateResult(WPARAM result, LPARAM);
    LRESULT OnClientUpToDate(WPARAM, LPARAM);
    void SetVersionText(const wchar_t* text, bool result);
    void OnTabHome();
    void OnTabData();
    void OnTabFirmware();
    void OnTabBackup();
    void OnTabQuickLogin();
    void OnClose();
    void OnHide();
    void OnTrayOpen();
    void OnHomepage();
    void OnLogo();
    void OnShowBackupKey();
    // The settings window of the title bar (backup_main_window.cpp).
    void OnSettings();
    // The backup runs and the delete of the backup page, made on first use (backup_runs.h).
    BackupRuns& Backups();
    // Gives the backup page's buttons and the backup before an upgrade the backup runs and the
    // restore window.
    void ConnectBackupPage();

    // The token-management commands and the end of the device operations (main_dlg_device_ops.cpp).
    void OnActivateCommand();
    void OnUnlockCommand();
    void OnBindCommand();
    void ShowBindReminder();
    void OnResetClockCommand();
    void OnRenameCommand();
    void OnChangePinCommand();
    void BeginDeviceOperations();
    void EndDeviceOperations();

    DECLARE_MESSAGE_MAP()

private:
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
    void BuildHosts();
    // The host dialogs are made after the window first shows (they are not on its first page), or
    // on first need, whichever comes first.
    void EnsureHosts();
    static bool IsPageWithoutHost(int page);
    LRESULT OnBuildAfterShow(WPARAM, LPARAM);
    bool m_hostsBuilt = false;
    void DestroyHosts();
    void ShowHost(CWnd* host, bool show);
    void SwitchPage(int page);
    void ReopenWithPin(const std::string& pin, int* resultWhenNoToken);
    void ShowOverview(bool show);
    void ShowNewGenOverview(bool show);
    void FillOverview();
    void FillNewGenOverview();
    // The page code's refreshes (page_main_window.cpp).
    void RefreshFirstGenOverview();
    void ArmBackupReminder();
    void ShowBackupPage(bool show);
    void PlaceTabs(int firstX, int count);
    void EnableTabs(bool enable);
    bool TabPageShown(int page) const;
    void SwitchTab(int page);
    void SetPresenceText(const wchar_t* text);
    void ShowCloudTexts(bool show);
    void ShowStatePage(int page, bool show);
    void MarkTab(int page, bool checked);
    void EndKeyWait();
    void QueueFirmwareList();
    void CloseDevice();
    static void __cdecl OnVirtualTokensChanged(void* self);
    // The cloud-account flows' steps (main_dlg_account.cpp).
    static constexpr uint32_t kNoTokenToReopen = 0xFFFFFFFFu;
    static constexpr uint32_t kReopenFailed = 0xFFFFFFFEu;
    void OnUiThread(std::function<void()> work);
    // The token state the account and password operations use, read on the window's thread (the
    // state's owner): those operations run on the windows' worker threads.
    std::string SerialAnsi();
    void* TokenHandle();
    uint32_t FetchBindToken();
    void SaveMaskedAccount();
    uint32_t ReopenForBinding();
    bool WriteUserKey();
    void ShowPinPage(bool entering);
    void ForgetBindSecrets();

    CFont m_titleFont;
    std::unique_ptr<ThreadHandler> m_handler;  // made after its window class is registered
    std::unique_ptr<VirtualTokenWatch> m_watch;
    std::unique_ptr<BackupRuns> m_backupRuns;
    std::unique_ptr<BackupPageHandlers> m_backupHandlers;
    HDEVNOTIFY m_notifyCdrom = nullptr;
    HDEVNOTIFY m_notifyHid = nullptr;
    bool m_bTrayIcon = false;
    nqx::win::UniqueHandle m_threads[3];
};

// The binding account as the overview shows it: a mobile number's characters 5 to 8, or an e-mail
// address's "@" and the three characters before it, as "*".
std::string MaskBindAccount(const std::string& account, bool phone);

// Formats the value with "%lu".
std::wstring ULongToWString(unsigned long value);
