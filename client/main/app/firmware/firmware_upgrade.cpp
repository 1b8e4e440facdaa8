/*
 * Queues the firmware jobs and times the wait for the restarted token. StartFirmwareUpgrade runs
 * the backup step, then queues the download on g_pOtherThread; once that reply reports a written
 * image, ContinueFirmwareUpgrade queues the transfer on the token's runner. Each job body takes
 * FirmwareLock, so the list, download and transfer never run at the same time.
 */
#include "firmware_upgrade.h"

#include "client_globals.h"
#include "device_context.h"
#include "firmware_jobs.h"
#include "job_queue.h"

namespace {

void FreeList(LPARAM list) {
    if (list) FreeDLLMemory(reinterpret_cast<void*>(list));
}

}  // namespace

bool StartFirmwareUpgrade(DeviceContext& device, HWND reply, UpgradeBackup& backup, const wchar_t* url) {
    // The backup comes first: when it is not done, no token, thread or url is even looked at.
    if (!backup.RunBeforeUpgrade()) return false;
    if (!device.HasToken() || !g_pOtherThread || !url || !*url) return false;
    auto job = NewJob(reply, 1251);
    CopyField(job->szUrl, url);
    const tagDEVICEINFO info = device.Info();
    CopyField(job->szModel, info.szModel);
    CopyField(job->szFirmware, info.szFirmware);
    // Device-change refreshes stay off until the download's reply; ContinueFirmwareUpgrade turns
    // them on again on failure.
    g_bRefreshOnDeviceChange = 0;
    return QueueJob(g_pOtherThread, WM_JOB_FIRMWARE_DOWNLOAD, std::move(job), [](tagDOWNLOAD_MSG& record) {
        CSingleLock lock(&FirmwareLock, TRUE);
        return DownloadFirmware(record, ClientMakerKey());
    });
}

bool ContinueFirmwareUpgrade(DeviceContext& device, std::unique_ptr<tagDOWNLOAD_MSG> record,
                             LPARAM downloaded) {
    // A failed download (0) or a refused image (kFirmwareRefused) ends the upgrade here.
    if (!record || downloaded != 1) {
        g_bRefreshOnDeviceChange = 1;
        return false;
    }
    record->nTag = 1251;
    // The transfer is token work: it runs on the token's sequence, behind what was queued there.
    void* const handle = device.Handle();
    TokenUse* const use = &device.Use();
    return QueueJob(&device.Runner(), WM_JOB_FIRMWARE_UPGRADE, std::move(record),
                    [handle, use](tagDOWNLOAD_MSG& job) -> LPARAM {
                        CSingleLock lock(&FirmwareLock, TRUE);
                        // Taken after FirmwareLock and held for the whole transfer.
                        TokenUse::Hold hold(*use);
                        return static_cast<LPARAM>(UpgradeFirmware(job, handle, ClientMakerKey()));
                    });
}

bool QueueFirmwareListJob(const DeviceContext& device, HWND reply) {
    const tagDEVICEINFO info = device.Info();
    // Without valid device info there is no model or version to ask the cloud about.
    if (!(info.dwFlags & DEVICEINFO_INFO_VALID)) return false;
    auto job = NewJob(reply, 1251);
    CopyField(job->szModel, info.szModel);
    CopyField(job->szFirmware, info.szFirmware);
    // A list whose window has gone is released here: nobody else would.
    return QueueJob(
        g_pOtherThread, WM_JOB_FIRMWARE_LIST, std::move(job),
        [](tagDOWNLOAD_MSG& record) {
            CSingleLock lock(&FirmwareLock, TRUE);
            return reinterpret_cast<LPARAM>(FetchFirmwareList(record));
        },
        &FreeList);
}

// While the token is still present, polls every 200 ms and ends (0) after kUnseenRestartMs. Once
// it is absent, restarts the count at 200 and polls every 1000 ms until it returns (0) or
// kReturnLimitMs passes (kRestartGaveUp). Example: absent at once returns 200; absent again gives
// waited 1200 and returns 1000.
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
    // True only when enumeration succeeds and finds at least one device.
    return EnumVXDevices(list.get(), &count) == 0 && count > 0;
}
