// The main window's firmware upgrade: the command, the backup step, the download and transfer
// replies with their progress, the key-press box and the note, and the wait for the restart.
#include <cstdio>

#include "action_log.h"
#include "client_globals.h"
#include "dialog_msg_box.h"
#include "firmware_handler.h"
#include "firmware_dialogs.h"
#include "firmware_jobs.h"
#include "job_queue.h"
#include "device_state.h"
#include "firmware_page.h"
#include "page_overview.h"
#include "resource.h"

namespace {

constexpr wchar_t kBackingUp[] = L"数据备份中，请勿断开Norqal的连接...";

// The window's side of the backup step; the runs come from the backup pages. The page says that
// the backup runs only once it does: while the question before it is open, nothing runs.
class WindowUpgradeSteps : public UpgradeBackupSteps {
public:
    WindowUpgradeSteps(FirmwareHost& host, CWnd& window, FirmwarePage& page, DeviceContext& device,
                       const UpgradeBackupRuns& runs)
        : host_(host), window_(window), device_(device), runs_(runs), started_([&page] {
              page.SetStatus(kBackingUp);
          }) {}
    uint32_t RunScheduledBackupDialog() override {
        return runs_.scheduledDialog ? runs_.scheduledDialog(started_) : kBackupNotRun;
    }
    uint32_t StartAutoBackup() override {
        host_.MarkUpgradeBackup();
        return runs_.startAutoBackup ? runs_.startAutoBackup(started_) : kBackupNotRun;
    }
    bool ShowBindPrompt(int mode) override {
        if (runs_.bindPrompt) return runs_.bindPrompt(mode);
        Message(L"Norqal尚未绑定，请到Norqal网站进行设备绑定。", false);
        return false;
    }
    void StartBinding() override { window_.PostMessage(WM_COMMAND, IDC_BTN_BIND); }
    void StartUnlock() override { window_.PostMessage(WM_COMMAND, IDC_BTN_UNLOCK); }
    void ShowBackupKey() override { dev_backupKey(device_.Handle(), 0, 0); }
    void OpenMakerSite() override { host_.OpenMakerSite(); }
    bool Message(const std::wstring& text, bool withCancel) override {
        CDialog_MsgBox box;
        return box.ShowMsg(window_.m_hWnd, text.c_str(), L"Norqix", withCancel ? MB_OKCANCEL : MB_OK,
                           CDialog_MsgBox::kIconInformation) == IDOK;
    }

private:
    FirmwareHost& host_;
    CWnd& window_;
    DeviceContext& device_;
    const UpgradeBackupRuns& runs_;
    const std::function<void()> started_;
};

// Whether the open token holds the cloud account's user key.
bool TokenBound(const DeviceContext& device) {
    uint32_t status1 = 0, status2 = 0, status3 = 0;
    return device.HasToken() &&
           dev_getDeviceStatus(device.Handle(), &status1, &status2, &status3) == TOKEN_STATUS_OK &&
           NewGenFlagsFrom(status1, status2).hasUserKey;
}

}  // namespace

BEGIN_MESSAGE_MAP(FirmwareHandler, CCmdTarget)
ON_MESSAGE(WM_JOB_FIRMWARE_LIST, &FirmwareHandler::OnFirmwareListReply)
ON_MESSAGE(WM_JOB_FIRMWARE_DOWNLOAD, &FirmwareHandler::OnFirmwareDownloaded)
ON_MESSAGE(WM_JOB_FIRMWARE_UPGRADE, &FirmwareHandler::OnFirmwareUpgraded)
ON_MESSAGE(WM_HTTP_PROGRESS, &FirmwareHandler::OnHttpProgress)
ON_MESSAGE(WM_FIRMWARE_PROGRESS, &FirmwareHandler::OnFirmwareProgress)
ON_COMMAND(IDC_BTN_UPGRADE, &FirmwareHandler::OnUpgradeFirmware)
ON_COMMAND(IDC_BTN_UPGRADE_OLD, &FirmwareHandler::OnUpgradeFirmware)
END_MESSAGE_MAP()

FirmwareHandler::FirmwareHandler(FirmwareHost& host, CWnd& window, FirmwarePage& page, DeviceContext& device)
    : host_(host), window_(window), page_(page), device_(device) {}

FirmwareHandler::~FirmwareHandler() = default;

LRESULT FirmwareHandler::OnFirmwareListReply(WPARAM record, LPARAM list) {
    TakeJob(record);
    // The newest version is kept for the upgrade; the firmware page shows its offer.
    const auto* first = reinterpret_cast<const tagFIRMWARELIST*>(list);
    if (first) {
        lstrcpynW(g_newestFirmware, first->szVersion, static_cast<int>(std::size(g_newestFirmware)));
        g_bNewestFirmwareValid = true;
    }
    const tagDEVICEINFO info = device_.Info();
    page_.ShowList(first, info.szFirmware, host_.CurrentPage());
    if (first) FreeDLLMemory(reinterpret_cast<void*>(list));
    return 0;
}

void FirmwareHandler::OnUpgradeFirmware() {
    CWnd& window = window_;
    FirmwarePage& page = page_;
    const tagDEVICEINFO info = device_.Info();
    if (host_.CurrentPage() == kPageHome || host_.CurrentPage() == kPageFirmwareTooOld) {
        LogAction(kActionFirmware);
        host_.ShowFirmwareTab();
        page.SetTokenVersion((info.dwFlags & DEVICEINFO_SERIAL_VALID) ? info.szFirmware
                                                                      : L"无法获取Norqal信息。");
        page.SetProgress(100, 0);
        if (!g_bNewestFirmwareValid) page.ForgetOffer();
    }
    page.SetStatus(L"");
    if (!m_pUpgradeSteps)
        m_pUpgradeSteps =
            std::make_unique<WindowUpgradeSteps>(host_, window_, page_, device_, m_upgradeBackupRuns);
    TokenUpgradeBackup backup(*m_pUpgradeSteps, device_.NewGeneration(), info.szFirmware,
                              TokenBound(device_));
    const std::wstring url = page.url();
    m_bKeyPressAsked = false;
    if (!StartFirmwareUpgrade(device_, window.m_hWnd, backup, url.c_str())) {
        page.SetStatus(L"");
        return;
    }
    page.SetStatus(L"固件下载中，请勿断开Norqal的连接...");
    page.SetUpgrading(true);
    host_.EnableTabs(false);
}

LRESULT FirmwareHandler::OnFirmwareDownloaded(WPARAM record, LPARAM answer) {
    CWnd& window = window_;
    FirmwarePage& page = page_;
    auto job = TakeJob(record);
    if (answer == 1 && job && ContinueFirmwareUpgrade(device_, std::move(job), 1)) {
        window.SetTimer(kTimerUpgradeNote, 200, nullptr);
        return 0;
    }
    g_bRefreshOnDeviceChange = 1;
    if (!device_.NewGeneration()) host_.RefreshPresence();
    // A refused image was deleted before it reached the token; the user is told so.
    page.SetStatus(answer == kFirmwareRefused ? L"固件校验失败，已删除。" : L"固件下载失败。");
    page.SetUpgrading(false);
    host_.EnableTabs(true);
    window.Invalidate(TRUE);
    return 0;
}

LRESULT FirmwareHandler::OnHttpProgress(WPARAM total, LPARAM received) {
    FirmwarePage& page = page_;
    page.SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(received));
    return 0;
}

LRESULT FirmwareHandler::OnFirmwareProgress(WPARAM total, LPARAM done) {
    CWnd& window = window_;
    FirmwarePage& page = page_;
    window.KillTimer(kTimerUpgradeNote);
    CloseUpgradeNote();
    page.SetProgress(static_cast<uint32_t>(total), static_cast<uint32_t>(done));
    page.SetStatus(L"固件升级中，请勿断开Norqal的连接...");
    if (!device_.NewGeneration()) return 0;
    if (m_pKeyPressBox) {
        m_pKeyPressBox->Close(1);
        return 0;
    }
    if (done != 0 || m_bKeyPressAsked) return 0;
    // Runs modally here; the next progress message or the upgrade's reply closes it.
    m_bKeyPressAsked = true;
    auto box = std::make_unique<KeyPressBox>();
    box->CreateWnd(window.m_hWnd, WND_POS_NONE, APP_MODULE_POPUP);
    box->SetMsg(UIMsgbox::kPictureInfo, L"提示", L"在Norqal上按【ok】键进行升级");
    box->CenterWindow();
    m_pKeyPressBox = box.get();
    box->ShowModal();
    m_pKeyPressBox = nullptr;
    return 0;
}

void FirmwareHandler::ShowUpgradeNote() {
    CWnd& window = window_;
    window.KillTimer(kTimerUpgradeNote);
    if (m_pUpgradeNote) return;
    auto note = std::make_unique<CDlg_UpgradeShowMsg>();
    if (!note->Create(IDD_UPGRADE_SHOW_MSG, &window)) return;
    CRect client, rect;
    window.GetClientRect(&client);
    window.ClientToScreen(&client);
    note->GetWindowRect(&rect);
    note->SetWindowPos(nullptr, client.left + (client.Width() - rect.Width()) / 2,
                       client.top + (client.Height() - rect.Height()) / 2, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    note->ShowWindow(SW_SHOWNOACTIVATE);
    m_pUpgradeNote = std::move(note);
}

void FirmwareHandler::CloseUpgradeNote() {
    if (!m_pUpgradeNote) return;
    m_pUpgradeNote->DestroyWindow();
    m_pUpgradeNote.reset();
}

LRESULT FirmwareHandler::OnFirmwareUpgraded(WPARAM record, LPARAM result) {
    CWnd& window = window_;
    FirmwarePage& page = page_;
    if (m_pKeyPressBox) {
        // The reply came inside the key-press box's loop: handled again once that loop ended, so
        // that the restart wait does not run nested in it.
        m_pKeyPressBox->Close(1);
        window.PostMessage(WM_JOB_FIRMWARE_UPGRADE, record, result);
        return 0;
    }
    window.KillTimer(kTimerUpgradeNote);
    CloseUpgradeNote();
    TakeJob(record);
    g_bRefreshOnDeviceChange = 1;
    if (!device_.NewGeneration()) host_.RefreshPresence();
    const auto status = static_cast<TOKEN_STATUS>(result);
    if (status == TOKEN_STATUS_OK) {
        page.SetStatus(L"固件升级成功。");
        host_.SetPresenceText(L"Norqal已连接");
        g_bRefreshOnDeviceChange = 0;
        host_.KeepPage(true);
        CDlgUnpin wait(&window);
        const INT_PTR ended = wait.DoModal();
        g_bRefreshOnDeviceChange = 1;
        host_.KeepPage(false);
        const bool restarted = ended == IDOK;
        bool versionRead = false;
        tagDEVICEINFO restartedInfo{};
        if (restarted) {
            // The restarted token: its new version on the page, and the offer compared again. A
            // token that tells nothing before its password keeps the version shown until then.
            host_.ReadRestartedToken();
            restartedInfo = device_.Info();
            versionRead = (restartedInfo.dwFlags & DEVICEINFO_INFO_VALID) && restartedInfo.szFirmware[0];
            if (versionRead) page.SetTokenVersion(restartedInfo.szFirmware);
            page.ClearStatus();
            host_.QueueFirmwareList();
        } else if (!device_.NewGeneration()) {
            host_.RefreshPresence();
        }
        page.SetUpgrading(false);
        if (restarted && device_.NewGeneration() && device_.Flags().pinSet) {
            // The restarted token asks for its power-on password again: the page says why.
            host_.AskPowerOnPin(RestartedTokenReason(versionRead ? restartedInfo.szFirmware : nullptr));
        }
    } else {
        wchar_t text[64];
        if (status == TOKEN_STATUS_KEY_CANCELLED)
            lstrcpynW(text, L"您已取消固件升级", 64);
        else
            std::swprintf(text, 64, L"固件升级失败。错误代码：0x%08X", static_cast<unsigned>(status));
        page.SetStatus(text);
        page.SetUpgrading(false);
        window.Invalidate(TRUE);
    }
    // The restarted token may have brought its password page, which holds the tabs until the
    // password is taken: enabling them here would show them usable until it takes them again.
    host_.GiveTabsBack();
    return 0;
}
