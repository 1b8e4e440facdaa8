// The backup before a firmware upgrade and what its outcome means for the upgrade. The backup runs
// themselves belong to the backup pages; the upgrade reaches them, and the main window's prompts,
// through UpgradeBackupSteps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware_upgrade.h"

// The first generation's backup dialog ended without a backup because the user chose none.
inline constexpr uint32_t kBackupDeclined = 0x6405D00Bu;
// A before-upgrade backup that could not run at all (no backup runs wired, or the user declined a
// second-generation run).
inline constexpr uint32_t kBackupNotRun = 0xFFFFFFFFu;
// Firmware from this version on lets the user upgrade without a backup.
inline constexpr wchar_t kBackupOptionalFirmware[] = L"0.99.027";

// What the main window does for the upgrade's backup step.
class UpgradeBackupSteps {
public:
    virtual ~UpgradeBackupSteps() = default;
    // The first generation's scheduled-backup dialogs; their final status.
    virtual uint32_t RunScheduledBackupDialog() = 0;
    // The second generation's run with the before-upgrade flag set; its final status.
    virtual uint32_t StartAutoBackup() = 0;
    // The bind prompt in the given mode; true when the user agreed (the binding flow follows).
    virtual bool ShowBindPrompt(int mode) = 0;
    virtual void StartBinding() = 0;
    virtual void StartUnlock() = 0;
    // Lets the token show the backup password (dev_backupKey with mode 0).
    virtual void ShowBackupKey() = 0;
    virtual void OpenMakerSite() = 0;
    // The client's message box with the title "Norqix"; true for OK.
    virtual bool Message(const std::wstring& text, bool withCancel) = 0;
};

// The backup pages' runs that the upgrade calls; each left empty counts as a backup that could not
// run (kBackupNotRun), and an empty bind prompt tells the user to bind on the maker's site.
// Each run calls started once the user has agreed, as the backup begins.
struct UpgradeBackupRuns {
    using Run = std::function<uint32_t(const std::function<void()>& started)>;
    Run scheduledDialog;                       // first generation: the scheduled-backup dialogs
    Run startAutoBackup;                       // second generation, m_bUpgradeBackup set
    std::function<bool(int mode)> bindPrompt;  // true when the user chose to bind
};

enum class AfterBackup { kGoOn, kGoOnAfterOk, kStop };
enum class BackupFollowUp { kNone, kShowBackupKeyFirst, kOpenMakerSite, kBindPrompt, kUnlock };

struct BackupOutcome {
    std::wstring message;  // empty: no message
    bool withCancel = false;
    AfterBackup after = AfterBackup::kStop;
    BackupFollowUp followUp = BackupFollowUp::kNone;
};

// The first generation's decision after its backup dialog ended with status.
BackupOutcome DecideAfterBackup(uint32_t status, bool optionalFirmware);

// The backup step of an upgrade for the open token.
class TokenUpgradeBackup : public UpgradeBackup {
public:
    TokenUpgradeBackup(UpgradeBackupSteps& steps, bool secondGeneration, std::wstring firmware, bool bound)
        : steps_(steps), secondGeneration_(secondGeneration), firmware_(std::move(firmware)), bound_(bound) {}
    bool RunBeforeUpgrade() override;

private:
    UpgradeBackupSteps& steps_;
    bool secondGeneration_;
    std::wstring firmware_;
    bool bound_;
};
