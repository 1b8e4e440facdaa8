// The main window's firmware upgrade: the command, the backup step, the download and transfer
// replies with their progress, the key-press box and the note, and the wait for the restart.
#include <cstdio>

#include "action_log.h"
#include "client_globals.h"
#include "dialog_msg_box.h"
#include "firmware_backup.h"
#include "firmware_dialogs.h"
#include "firmware_jobs.h"
#include "job_queue.h"
#include "main_dlg.h"
#include "resource.h"

namespace {

// Timer id for the upgrade note, the same value as kTimerUpgradeNote in the main window's timer
// list. It is set 200 ms after a good download and killed by the first transfer progress or by the
// upgrade reply.
constexpr UINT_PTR kTimerUpgradeNote = 8;
// Command id that StartBinding posts, so the window's bind handler runs after the backup step's
// call has returned.
constexpr UINT IDC_BTN_BIND = 1430;

// The main window's side of the backup step; the runs come from the backup pages.
class MainWindowUpgradeSteps : public UpgradeBackupSteps {
public:
    // Holds only a reference, so the dialog must outlive these steps; OnUpgradeFirmware keeps them
    // in that same dialog's m_pUpgradeSteps.
    explicit MainWindowUpgradeSteps(CNQLClientDlg& dlg) : dlg_(dlg) {}
    // Each run is an optional callable installed by the backup pages. When it is empty, the step
    // answers kBackupNotRun instead of calling it.
    uint32_t RunScheduledBackupDialog() override {
        const auto& run = dlg_.m_upgradeBackupRuns.scheduledDialog;
        return run ? run() : kBackupNotRun;
    }
    uint32_t StartAutoBackup() override {
        // The flag is set before the run, so it stays set even when no auto-backup run is
        // installed.
        dlg_.m_bUpgradeBackup = true;
        const auto& run = dlg_.m_upgradeBackupRuns.startAutoBackup;
        return run ? run() : kBackupNotRun;
    }
    // Without an installed prompt, the plain "not bound" message is shown and false is returned,
    // whatever mode is.
    bool ShowBindPrompt(int mode) override {
        if (const auto& prompt = dlg_.m_upgradeBackupRuns.bindPrompt) return prompt(mode);
        Message(L"Norqal尚未绑定，请到Norqal网站进行设备绑定。", false);
        return false;
    }
    // Posted, not sent: the bind and unlock commands run only after the current handler chain
    // returns.
    void StartBinding() override { dlg_.PostMessage(WM_COMMAND, IDC_BTN_BIND); }
    void StartUnlock() override { dlg_.PostMessage(WM_COMMAND, IDC_BTN_UNLOCK); }
    void ShowBackupKey() override { dev_backupKey(g_hDevice, 0, 0); }
    void OpenMakerSite() override { dlg_.OnHomepage(); }
    // Answers whether the box ended with IDOK. With withCancel false, OK is the only button
    // offered.
    bool Message(const std::wstring& text, bool withCancel) override {
        CDialog_MsgBox box;
        return box.ShowMsg(dlg_.m_hWnd, text.c_str(), L"Norqix", withCancel ? MB_OKCANCEL : MB_OK,
                           CDialog_MsgBox::kIconInformation) == IDOK;
    }

private:
    CNQLClientDlg& dlg_;
};

// Whether the open token holds the cloud account's user key.
bool TokenBound() {
    // False with no open token or with any status other than TOKEN_STATUS_OK. Only the first two
    // status words feed NewGenFlagsFrom; the third is read and dropped.
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    return g_hDevice != NQLCOMM_NO_DEVICE &&
           dev_getDeviceStatus(g_hDevice, &status1, &status2, &status3) == TOKEN_STATUS_OK &&
           NewGenFlagsFrom(status1, status2).hasUserKey;
}

}  // namespace

std::unique_ptr<UpgradeBackupSteps> MakeMainWindowUpgradeSteps(CNQLClientDlg& dlg) {
    return std::make_unique<MainWindowUpgradeSteps>(dlg);
}

// The page setup runs only when coming from the home or too-old page, so a retry from the firmware
// page keeps its state. Clearing m_bKeyPressAsked lets this upgrade's first zero-progress message
// ask for the key press again.
void CNQLClientDlg::OnUpgradeFirmware() {
    if (m_nCurPage == kPageHome || m_nCurPage == kPageFirmwareTooOld) {
        LogAction(kActionFirmware);
        SwitchTab(kPageFirmware);
        // Without a valid serial flag, the version box shows an error text instead of szFirmware.
        m_firmwarePage.SetTokenVersion((g_deviceInfo.dwFlags & DEVICEINFO_SERIAL_VALID)
                                           ? g_deviceInfo.szFirmware
                                           : L"无法获取Norqal信息。");
        // Total 100 with 0 done gives an empty progress bar.
        m_firmwarePage.SetProgress(100, 0);
        if (!g_bNewestFirmwareValid) m_firmwarePage.ForgetOffer();
    }
    m_firmwarePage.SetStatus(L"数据备份中，请勿断开Norqal的连接...");
    // The steps are created once per dialog and reused by every later upgrade.
    if (!m_pUpgradeSteps) m_pUpgradeSteps = MakeMainWindowUpgradeSteps(*this);
    TokenUpgradeBackup backup(*m_pUpgradeSteps, g_bNewGenDevice, g_deviceInfo.szFirmware, TokenBound());
    const std::wstring url = m_firmwarePage.url();
    m_bKeyPressAsked = false;
    // False means the backup step stopped the upgrade or the download was not queued. The status
    // is cleared and the tabs stay enabled.
    if (!StartFirmwareUpgrade(m_hWnd, backup, url.c_str())) {
        m_firmwarePage.SetStatus(L"");
        return;
    }
    m_firmwarePage.SetStatus(L"固件下载中，请勿断开Norqal的连接...");
    m_firmwarePage.SetUpgrading(true);
    // The tabs stay disabled until a download failure or the upgrade reply re-enables them.
    EnableTabs(false);
}

LRESULT CNQLClientDlg::OnFirmwareDownloaded(WPARAM record, LPARAM answer) {
    // TakeJob takes ownership of the record from wParam. On success it moves into the upgrade job;
    // otherwise it is destroyed when job leaves scope.
    auto job = TakeJob(record);
    if (answer == 1 && job && ContinueFirmwareUpgrade(std::move(job), 1)) {
        // The note may be shown 200 ms from now, unless the first transfer progress kills the
        // timer first.
        SetTimer(kTimerUpgradeNote, 200, nullptr);
        return 0;
    }
    g_bRefreshOnDeviceChange = 1;
    if (!g_bNewGenDevice) UpdatePresenceUI();
    // A refused image was deleted before it reached the token; the user is told so.
    m_firmwarePage.SetStatus(answer == kFirmwareRefused ? L"固件校验失败，已删除。" : L"固件下载失败。");
    m_firmwarePage.SetUpgrading(false);
    EnableTabs(true);
    Invalidate(TRUE);
    return 0;
}

// Download progress; both values are cut to 32 bits.
LRESULT CNQLClientDlg::OnHttpProgress(WPARAM total, LPARAM received) {
    m_firmwarePage.SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(received));
    return 0;
}

LRESULT CNQLClientDlg::OnFirmwareProgress(WPARAM total, LPARAM done) {
    // The first transfer progress ends the note phase, so its timer and any open note window go.
    KillTimer(kTimerUpgradeNote);
    CloseUpgradeNote();
    m_firmwarePage.SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(done));
    m_firmwarePage.SetStatus(L"固件升级中，请勿断开Norqal的连接...");
    if (!g_bNewGenDevice) return 0;
    // While the key box is up, any further progress closes it with 1, which ends its modal loop.
    if (m_pKeyPressBox) {
        m_pKeyPressBox->Close(1);
        return 0;
    }
    // Only the first progress message with done 0 in an upgrade opens the box.
    if (done != 0 || m_bKeyPressAsked) return 0;
    // Runs modally here; the next progress message or the upgrade's reply closes it.
    m_bKeyPressAsked = true;
    auto box = std::make_unique<KeyPressBox>();
    box->CreateWnd(m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"在Norqal上按【ok】键进行升级");
    box->CenterWindow();
    // The raw pointer lets handlers reached from inside ShowModal's loop close the box. It is
    // cleared once the loop returns, and then the unique_ptr frees the box.
    m_pKeyPressBox = box.get();
    box->ShowModal();
    m_pKeyPressBox = nullptr;
    return 0;
}

void CNQLClientDlg::ShowUpgradeNote() {
    KillTimer(kTimerUpgradeNote);
    // At most one note exists at a time. It is modeless, centred on the main window's client area
    // and shown without taking focus; if Create fails, nothing is kept.
    if (m_pUpgradeNote) return;
    auto note = std::make_unique<CDlg_UpgradeShowMsg>();
    if (!note->Create(IDD_UPGRADE_SHOW_MSG, this)) return;
    CRect client, rect;
    GetClientRect(&client);
    ClientToScreen(&client);
    note->GetWindowRect(&rect);
    note->SetWindowPos(nullptr, client.left + (client.Width() - rect.Width()) / 2,
                       client.top + (client.Height() - rect.Height()) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    note->ShowWindow(SW_SHOWNOACTIVATE);
    m_pUpgradeNote = std::move(note);
}

void CNQLClientDlg::CloseUpgradeNote() {
    if (!m_pUpgradeNote) return;
    m_pUpgradeNote->DestroyWindow();
    m_pUpgradeNote.reset();
}

LRESULT CNQLClientDlg::OnFirmwareUpgraded(WPARAM record, LPARAM result) {
    if (m_pKeyPressBox) {
        // The reply came inside the key-press box's loop: handled again once that loop ended, so
        // that the restart wait does not run nested in it.
        m_pKeyPressBox->Close(1);
        PostMessage(WM_JOB_FIRMWARE_UPGRADE, record, result);
        return 0;
    }
    KillTimer(kTimerUpgradeNote);
    CloseUpgradeNote();
    // Frees the record; only result is needed from here on.
    TakeJob(record);
    g_bRefreshOnDeviceChange = 1;
    if (!g_bNewGenDevice) UpdatePresenceUI();
    const auto status = static_cast<TOKEN_STATUS>(result);
    if (status == TOKEN_STATUS_OK) {
        m_firmwarePage.SetStatus(L"固件升级成功。");
        SetPresenceText(L"Norqal已连接");
        // Device-change refresh and page switching are held off during the modal restart wait,
        // while the token disappears and returns, and both are restored right after.
        g_bRefreshOnDeviceChange = 0;
        m_bKeepPage = true;
        CDlgUnpin wait(this);
        // IDOK is the case in which the wait ended with the token back; any other end leaves only
        // the presence UI to refresh.
        const INT_PTR ended = wait.DoModal();
        g_bRefreshOnDeviceChange = 1;
        m_bKeepPage = false;
        if (ended == IDOK) {
            // The restarted token: its new version on the page, and the offer compared again.
            DetectDevice();
            if (!g_bNewGenDevice) OpenDevice(TRUE);
            m_firmwarePage.SetTokenVersion(g_deviceInfo.szFirmware);
            m_firmwarePage.SetStatus(L"");
            QueueFirmwareList();
        } else if (!g_bNewGenDevice) {
            UpdatePresenceUI();
        }
        m_firmwarePage.SetUpgrading(false);
        if (ended == IDOK && g_bNewGenDevice && m_bPinSet) {
            // The restarted token asks for its power-on password again.
            ShowEnterPinPage();
        }
    } else {
        // 64 wide characters hold either message. swprintf truncates to the buffer and lstrcpynW
        // always terminates.
        wchar_t text[64];
        if (status == TOKEN_STATUS_KEY_CANCELLED)
            lstrcpynW(text, L"您已取消固件升级", 64);
        else
            std::swprintf(text, 64, L"固件升级失败。错误代码：0x%08X", static_cast<unsigned>(status));
        m_firmwarePage.SetStatus(text);
        m_firmwarePage.SetUpgrading(false);
        Invalidate(TRUE);
    }
    EnableTabs(true);
    return 0;
}
