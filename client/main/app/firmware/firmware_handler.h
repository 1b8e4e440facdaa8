// The main window's firmware: the list's reply, the upgrade command, the backup step, the
// download and transfer replies with their progress, the key-press box and the note, and the
// wait for the restart.
#pragma once

#include <memory>
#include <utility>

#include "afxwin.h"
#include "firmware_backup.h"
#include "page_commands.h"  // the upgrade command of the firmware-too-old state page

class CDlg_UpgradeShowMsg;
class DeviceContext;
class FirmwarePage;
class KeyPressBox;

// What the firmware upgrade uses of the window that holds it.
class FirmwareHost {
public:
    virtual int CurrentPage() const = 0;
    virtual void ShowFirmwareTab() = 0;
    virtual void EnableTabs(bool enable) = 0;
    // The tabs enabled again, unless the page now shown keeps them disabled (a password page).
    virtual void GiveTabsBack() = 0;
    // The first generation's page and presence text as the token now is.
    virtual void RefreshPresence() = 0;
    virtual void SetPresenceText(const wchar_t* text) = 0;
    // While set, a token's removal and arrival keep the page shown.
    virtual void KeepPage(bool keep) = 0;
    // The restarted token found and read again.
    virtual void ReadRestartedToken() = 0;
    virtual void QueueFirmwareList() = 0;
    // The power-on password page, with a line that says why it is asked.
    virtual void AskPowerOnPin(const std::wstring& reason) = 0;
    // The second generation's backup before the upgrade was started by the upgrade.
    virtual void MarkUpgradeBackup() = 0;
    virtual void OpenMakerSite() = 0;

protected:
    ~FirmwareHost() = default;
};

class FirmwareHandler : public CCmdTarget {
public:
    static constexpr UINT_PTR kTimerUpgradeNote = 8;

    // The upgrade's replies come to window, which owns its note and boxes; page shows its story.
    FirmwareHandler(FirmwareHost& host, CWnd& window, FirmwarePage& page, DeviceContext& device);
    ~FirmwareHandler() override;

    // The backup pages set the runs; the steps are made from them on first use unless set before.
    UpgradeBackupRuns& UpgradeRuns() { return m_upgradeBackupRuns; }
    void SetUpgradeSteps(std::unique_ptr<UpgradeBackupSteps> steps) { m_pUpgradeSteps = std::move(steps); }

    void OnUpgradeFirmware();
    LRESULT OnFirmwareListReply(WPARAM record, LPARAM list);
    LRESULT OnFirmwareDownloaded(WPARAM record, LPARAM answer);
    LRESULT OnFirmwareUpgraded(WPARAM record, LPARAM status);
    LRESULT OnHttpProgress(WPARAM total, LPARAM received);
    LRESULT OnFirmwareProgress(WPARAM total, LPARAM done);
    void ShowUpgradeNote();
    void CloseUpgradeNote();

    DECLARE_MESSAGE_MAP()

private:
    UpgradeBackupRuns m_upgradeBackupRuns;
    std::unique_ptr<UpgradeBackupSteps> m_pUpgradeSteps;
    FirmwareHost& host_;
    CWnd& window_;
    FirmwarePage& page_;
    DeviceContext& device_;
    std::unique_ptr<CDlg_UpgradeShowMsg> m_pUpgradeNote;
    KeyPressBox* m_pKeyPressBox = nullptr;  // while the modal key-press box runs
    bool m_bKeyPressAsked = false;
};
