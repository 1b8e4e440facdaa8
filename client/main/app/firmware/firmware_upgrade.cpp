#include "firmware_upgrade.h"

#include "client_globals.h"
#include "job_queue.h"

bool StartFirmwareUpgrade(HWND reply, UpgradeBackup& backup, const wchar_t* url) {
    if (!backup.RunBeforeUpgrade()) return false;
    if (g_hDevice == NQLCOMM_NO_DEVICE || !g_pOtherThread || !url || !*url) return false;
    auto job = NewJob(reply, 1251);
    CopyField(job->szUrl, url);
    CopyField(job->szModel, g_deviceInfo.szModel);
    CopyField(job->szFirmware, g_deviceInfo.szFirmware);
    g_bRefreshOnDeviceChange = 0;
    return QueueJob(g_pOtherThread, WM_JOB_FIRMWARE_DOWNLOAD, std::move(job), 0);
}

bool ContinueFirmwareUpgrade(std::unique_ptr<tagDOWNLOAD_MSG> record, LPARAM downloaded) {
    if (!record || downloaded != 1) {
        g_bRefreshOnDeviceChange = 1;
        return false;
    }
    record->nTag = 1251;
    return QueueJob(g_pOtherThread, WM_JOB_FIRMWARE_UPGRADE, std::move(record),
                    reinterpret_cast<LPARAM>(g_hDevice));
}

UINT TokenRestartWait::Step(bool present) {
    if (!gone_) {
        if (present) {
            if (waitedMs_ >= kUnseenRestartMs) return 0;
            waitedMs_ += 200;
            return 200;
        }
        gone_ = true;
        waitedMs_ = 200;
        return 200;
    }
    if (present) return 0;
    if (waitedMs_ >= kReturnLimitMs) return kRestartGaveUp;
    waitedMs_ += 1000;
    return 1000;
}

bool TokenPresent() {
    auto list = std::make_unique<tagVXDEVICE_LIST>();
    uint32_t count = 0;
    return EnumVXDevices(list.get(), &count) == 0 && count > 0;
}
