/*
 * Maps the status of the first generation's before-upgrade backup to a message, a follow-up action
 * and whether the upgrade proceeds. TokenUpgradeBackup::RunBeforeUpgrade carries that decision out
 * through UpgradeBackupSteps. Second-generation tokens skip the decision and proceed after
 * starting their own backup. First-generation tokens whose firmware makes the backup optional must
 * be bound before the backup runs.
 */
#include "firmware_backup.h"

#include <cstdio>

#include "NQLComm.h"

namespace {

std::wstring WithCode(const wchar_t* text, uint32_t status) {
    wchar_t code[16];
    // Eight uppercase hex digits, so status 0x1F is appended as "0x0000001F".
    std::swprintf(code, 16, L"0x%08X", static_cast<unsigned>(status));
    return std::wstring(text) + code;
}

}  // namespace

BackupOutcome DecideAfterBackup(uint32_t status, bool optionalFirmware) {
    switch (status) {
        case TOKEN_STATUS_OK:
            return {L"备份成功。\r\n请在Norqal上查看备份密码，并抄录下来。\r\n完成后点击确定继续固件升级。",
                    false, AfterBackup::kGoOnAfterOk, BackupFollowUp::kShowBackupKeyFirst};
        case kBackupDeclined:
            if (optionalFirmware)
                return {L"您选择了固件升级前不做数据备份。\r\n点击确定后将继续固件升级。", false,
                        AfterBackup::kGoOn};
            return {L"该版本的固件升级需要数据备份。\r\n请再次点击升级按钮后选择开始备份。", false,
                    AfterBackup::kStop};
        case kJobStatusNoDevice:
            // With no device the outcome is empty: no message, no follow-up, and the upgrade
            // stops.
            return {};
        case TOKEN_STATUS_NOT_ACTIVATED:
            return {
                L"Norqal尚未激活，请到Norqal官方网站激活后，\r\n再次点击升级按钮。点击确定后将打开Norqal官网"
                L"。",
                false, AfterBackup::kStop, BackupFollowUp::kOpenMakerSite};
        case TOKEN_STATUS_BACKUP_NOT_BOUND:
            // The bind prompt explains this case itself, so no message is shown first.
            return {L"", false, AfterBackup::kStop, BackupFollowUp::kBindPrompt};
        case TOKEN_STATUS_BACKUP_NO_PIN:
            return {L"Norqal尚未设置开机密码。\r\n请在Norqal上设置开机密码后，再次点击升级按钮。", false,
                    AfterBackup::kStop};
        case TOKEN_STATUS_BACKUP_LOCKED:
            return {L"Norqal已锁定，请先解锁后，再次点击升级按钮。", false, AfterBackup::kStop,
                    BackupFollowUp::kUnlock};
        default:
            // Where backup is optional, a failed backup offers OK to upgrade anyway and Cancel to
            // stop; otherwise the upgrade stops.
            if (optionalFirmware)
                return {WithCode(L"备份已取消或备份失败。\r\n点击确定将继续固件升级。\r\n点击取消将放弃本次固"
                                 L"件升级操作。"
                                 L"\r\n错误代码：",
                                 status),
                        true, AfterBackup::kGoOnAfterOk};
            return {WithCode(L"备份已取消或备份失败。\r\n该版本的固件升级需要数据备份。\r\n请再次点击升级按钮"
                             L"后在Norqal上"
                             L"选择确定。\r\n错误代码：",
                             status),
                    false, AfterBackup::kStop};
    }
}

bool TokenUpgradeBackup::RunBeforeUpgrade() {
    // The second generation's token asks for the backup itself; the upgrade goes on either way.
    if (secondGeneration_) {
        steps_.StartAutoBackup();
        return true;
    }
    // Firmware at or past kBackupOptionalFirmware makes the backup optional.
    const bool optional = CompareARMVersionW(firmware_.c_str(), kBackupOptionalFirmware) >= 0;
    if (optional && !bound_) {
        // An unbound token with an optional backup stops the upgrade here; mode 1 of the bind
        // prompt leads to binding when the user agrees.
        if (steps_.ShowBindPrompt(1)) steps_.StartBinding();
        return false;
    }
    const BackupOutcome outcome = DecideAfterBackup(steps_.RunScheduledBackupDialog(), optional);
    // The token shows the backup password before the message that tells the user to copy it down.
    if (outcome.followUp == BackupFollowUp::kShowBackupKeyFirst) steps_.ShowBackupKey();
    // When there is no message, ok stays true, so kGoOnAfterOk then proceeds.
    bool ok = true;
    if (!outcome.message.empty()) ok = steps_.Message(outcome.message, outcome.withCancel);
    switch (outcome.followUp) {
        case BackupFollowUp::kOpenMakerSite:
            // The site opens only when Message returned true.
            if (ok) steps_.OpenMakerSite();
            break;
        case BackupFollowUp::kBindPrompt:
            if (steps_.ShowBindPrompt(3)) steps_.StartBinding();
            break;
        case BackupFollowUp::kUnlock:
            steps_.StartUnlock();
            break;
        default:
            break;
    }
    switch (outcome.after) {
        case AfterBackup::kGoOn:
            return true;
        case AfterBackup::kGoOnAfterOk:
            return ok;
        default:
            return false;
    }
}
