// CNQLClientDlg: the client's main window, a borderless layered dialog (template 102) with a title
// bar, five tab buttons and a page area. It owns the cloud's two sequences and the background, reads
// the token from the DeviceContext the program gives it, and binds its handlers: the frame, the
// pages (and the page shown), the token detection and what the window shows of the token, the
// tabs, the hosts, the overview's reminders, the device and account operations, the backups, the
// firmware and the cloud timers. Each concern's messages and state are a member chained into the
// message map; a handler gets the window, the token and the other handlers it uses by constructor,
// and reaches the rest of the window through the interface it declares (the private bases below).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layered_dialog.h"
#include "main_pages.h"
#include "page_tabs.h"
#include "picture_prefetch.h"
#include "account_operations.h"
#include "atlimage.h"
#include "backup_handler.h"
#include "book_page.h"
#include "cloud_timers.h"
#include "device_operations.h"
#include "device_state.h"
#include "job_threads.h"
#include "firmware_handler.h"
#include "firmware_page.h"
#include "host_windows.h"
#include "overview_reminders.h"
#include "reg_call_back.h"
#include "secret_wipe.h"
#include "threading/thread_handler.h"
#include "token_detection.h"
#include "token_presence.h"
#include "window_frame.h"
#include "win/handles.h"

class BackupRuns;

class CNQLClientDlg : public CLayeredDialog,
                      public RegCallBack,
                      private HostWindowsHost,
                      private BackupHost,
                      private FirmwareHost,
                      private DeviceOperationsHost,
                      private AccountOperationsHost,
                      private PageTabsHost,
                      private WindowFrameHost,
                      private MainPagesHost {
    // The token shown, given by the program (first: the handlers below are made with it).
    DeviceContext& m_device;

public:
    explicit CNQLClientDlg(DeviceContext& device, CWnd* parent = nullptr);
    ~CNQLClientDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override {}
    // Behind the pages and the transparent parts of their buttons; it outlives them.
    CImage m_imgBackground;
    // The frame: title bar commands, tray, exit question, dragging and background (window_frame.h).
    WindowFrame m_frame{*this, *this, m_pages, m_imgBackground, m_device};
    void OnCancel() override { m_frame.AskToExitAfterKeyWait(); }
    void OnDrawBackground(CDC* dc, int, int) override {
        m_frame.DrawBackground(dc);
        m_pages.DrawTitleBar(dc->GetSafeHdc());
    }
    CRect OpaqueBackground() const override { return m_frame.OpaqueBackground(); }

    // Pages of both generations and the page shown (main_pages.h).
    MainPages m_pages{*this, {*this, m_imgBackground, m_device, m_detection, m_hosts, *this, m_reminders}};

    // Token connection (token_detection.h) and what the window shows of it (token_presence.h).
    TokenPresence m_presence{{*this, m_device, m_pages, m_hosts, m_tabsHandler, m_reminders, m_detection}};
    TokenDetection m_detection{m_presence, *this, m_device, m_pages};
    void ShowDeviceState() override { m_presence.ShowDeviceState(); }

    // The first generation's binding and the overview's reminders (overview_reminders.h); the
    // program turns the periodic binding reminder on, window tests opt in.
    OverviewReminders m_reminders{{*this, m_device, m_pages.Extras(), m_tabsHandler, m_detection}};
    // Run once after the first paint: start-up work the window does not show or need (the
    // program writes the connection file there).
    std::function<void()> m_afterFirstPaint;

    // Host dialogs of the skinned pages (host_windows.h).
    HostWindows m_hosts{*this, *this, *this};
    // The book page, made hidden on first use; null when its window cannot be made.
    CBookPage* BookPage() override { return m_pages.BookPage(); }

    // The upgrade of the firmware page (firmware_handler.h).
    FirmwareHandler m_firmware{*this, *this, m_pages.Firmware(), m_device};

    // RegCallBack. The calls that carry a password or a check code wipe what they hand on: a short
    // text moved on stays behind in the string it was moved from.
    void ShowFeedbackPage() override;
    void ShowQuickLoginPage() override;
    bool SubmitUserFeedback(std::wstring siteAddress, std::wstring siteName) override {
        return m_deviceOps.SubmitUserFeedback(std::move(siteAddress), std::move(siteName));
    }
    bool IsAsciiString(std::wstring text) override;
    std::string WideToAnsi(const std::wstring& text) override;
    std::wstring AnsiToWide(const std::string& text) override;
    TOKEN_STATUS ShowBackupKey() override;
    void ShowResetDevicePage() override;
    void ShowSetPinPage() override;
    void ShowEnterPinPage() override;
    // The enter page with a line that says why the password is asked again (the firmware's restart).
    void AskPowerOnPin(const std::wstring& reason) override;
    void ResetDeviceByAccount(std::wstring account, std::wstring password, std::wstring code,
                              std::wstring* picturePath, std::wstring pictureCaptcha, uint32_t* errorTimes,
                              bool codeRequired, int* result, unsigned char* resetData,
                              uint32_t resetDataCapacity) override {
        m_deviceOps.ResetDeviceByAccount(std::move(account), std::move(password), std::move(code),
                                         picturePath, std::move(pictureCaptcha), errorTimes, codeRequired,
                                         result, resetData, resetDataCapacity);
        secret::Wipe(password);
        secret::Wipe(code);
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
        secret::Wipe(password);
    }
    void BindDevice(std::wstring code, std::wstring pictureCaptcha, std::wstring* picturePath,
                    uint32_t* errorTimes, int32_t, int* result) override {
        m_account.BindDevice(std::move(code), std::move(pictureCaptcha), picturePath, errorTimes, result);
        secret::Wipe(code);
    }
    void ResendBindCaptcha(int* result) override { m_account.ResendBindCaptcha(result); }
    void Reserved20(std::wstring) override {}
    void GenBindPicCaptcha(std::wstring* picturePath) override { m_account.GenBindPicCaptcha(picturePath); }
    bool RefreshBToken() override { return m_account.RefreshBToken(); }
    void SetPowerOnPin(std::wstring password, bool* flag, int* result) override {
        m_deviceOps.SetPowerOnPin(std::move(password), flag, result);
        secret::Wipe(password);
    }
    void VerifyPowerOnPin(std::wstring password, int* result) override {
        m_deviceOps.VerifyPowerOnPin(std::move(password), result);
        secret::Wipe(password);
    }
    void SendAccountCaptcha(std::wstring account, std::string purpose, int* result) override {
        m_account.SendAccountCaptcha(std::move(account), std::move(purpose), result);
    }
    void CheckRegisterCaptcha(std::wstring account, std::wstring code, int* result) override {
        m_account.CheckRegisterCaptcha(std::move(account), std::move(code), result);
        secret::Wipe(code);
    }
    void RegisterAndBind(std::wstring password, std::wstring confirmation, int* result) override {
        m_account.RegisterAndBind(std::move(password), std::move(confirmation), result);
        secret::Wipe(password);
        secret::Wipe(confirmation);
    }
    void CheckResetCaptcha(std::wstring account, std::wstring code, int* result) override {
        m_account.CheckResetCaptcha(std::move(account), std::move(code), result);
        secret::Wipe(code);
    }
    void ResetAccountPassword(std::wstring password, std::wstring confirmation, int* result) override {
        m_account.ResetAccountPassword(std::move(password), std::move(confirmation), result);
        secret::Wipe(password);
        secret::Wipe(confirmation);
    }
    void Reserved30() override {}
    TOKEN_STATUS SetDeviceName(std::string name) override {
        return m_deviceOps.SetDeviceName(std::move(name));
    }
    void ExitExclusiveMode() override { m_deviceOps.ExitExclusiveMode(); }
    void ShowPinLengthHint(std::string password, bool* withinLimits) override {
        m_deviceOps.ShowPinLengthHint(std::move(password), withinLimits);
        secret::Wipe(password);
    }
    void SendOldPin(std::string password, TOKEN_STATUS* status) override {
        m_deviceOps.SendOldPin(std::move(password), status);
        secret::Wipe(password);
    }
    void SendNewPin(std::string password, TOKEN_STATUS* status) override {
        m_deviceOps.SendNewPin(std::move(password), status);
        secret::Wipe(password);
    }
    void Reserved36(std::wstring, std::wstring) override {}
    void Reserved37() override {}
    void Reserved38() override {}

    // The binding, sign-up and password-reset flows (account_operations.h).
    AccountOperations m_account{*this, *this, m_device};

    // Message handlers.
    void OnShowWindow(BOOL show, UINT status);
    void OnWindowPosChanged(WINDOWPOS* pos);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    // The heartbeat, the version check and the title bar's cloud texts (cloud_timers.h).
    CloudTimers m_cloudTimers{*this, m_pages.VersionText(), m_pages.ServerText(), m_pages.CloudButton()};
    // The tab commands and the count bars (page_tabs.h).
    PageTabs m_tabsHandler{*this, *this, m_device};
    // The backup runs, the backup page's buttons and the scheduled reminder (backup_handler.h).
    BackupHandler m_backups{*this, *this, m_pages.BackupPage(), m_device};
    // The token-management commands and the password, activation and reset operations
    // (device_operations.h).
    DeviceOperations m_deviceOps{*this, *this, m_pages, m_device};

    DECLARE_MESSAGE_MAP()

private:
    // HostWindowsHost.
    void BuildAfterShow() override;
    // BackupHost.
    RegCallBack& BackupCallBack() override { return *this; }
    void TokenRestored() override {
        m_presence.ReadBookAgain();
        m_detection.OpenDevice(FALSE);
    }
    bool TakeBackupReminder() override { return m_reminders.TakeBackupReminder(); }
    // FirmwareHost.
    int CurrentPage() const override { return m_pages.CurrentPage(); }
    void ShowFirmwareTab() override { m_tabsHandler.SwitchTab(kPageFirmware); }
    void RefreshPresence() override { m_presence.UpdatePresenceUI(); }
    void KeepPage(bool keep) override { m_detection.KeepPage(keep); }
    void ReadRestartedToken() override;
    void MarkUpgradeBackup() override { m_reminders.MarkUpgradeBackup(); }
    void OpenMakerSite() override { m_frame.OpenMakerSite(); }
    // DeviceOperationsHost.
    RegCallBack& OperationsCallBack() override { return *this; }
    void TokenActivated() override;
    void RefreshTokenState() override;
    void TokenUnlocked() override;
    // AccountOperationsHost.
    void ShowBindStep2(const std::wstring& account) override;
    // PageTabsHost.
    bool NewGenPagesShown() const override;
    void EnterPage(int page) override;
    void ForgetBackupChoices() override { m_reminders.ForgetUpgradeBackup(); }
    void RunBinding(int reason) override { m_reminders.RunBinding(reason); }
    // WindowFrameHost.
    void EndWindow() override { CDialog::OnCancel(); }
    // MainPagesHost.
    void SwitchPage(int page) override;
    void EnableTabs(bool enable) override { m_pages.EnableTabs(enable); }
    void GiveTabsBack() override { m_pages.GiveTabsBack(); }
    void SetPresenceText(const wchar_t* text) override { m_pages.SetPresenceText(text); }
    void EndKeyWait() override;
    void QueueFirmwareList() override;

    // The background, the skin, the no-token page's picture and the title bar's pictures
    // (TitleBarPictures), in this order, decoded while the window is being built.
    std::optional<PicturePrefetch> m_startPictures;
    static constexpr size_t kStartBackground = 0, kStartSkin = 1, kStartNoToken = 2, kStartTitleBar = 3;
    std::unique_ptr<ThreadHandler> m_handler;  // made after its window class is registered
    // The cloud's sequences (the token's is DeviceContext's).
    CDownloadClientThread m_clientThread;
    CDownloadOtherThread m_otherThread;
};
