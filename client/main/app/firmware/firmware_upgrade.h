// The user-interface side of a firmware upgrade: the backup decision before it (another part of
// the main window makes it, through UpgradeBackup), then the download job, then, once the image
// was written, the upgrade job on the same record; and the wait for the restarted token.
#pragma once

#include <windows.h>

#include <memory>

#include "job_record.h"

class DeviceContext;

class UpgradeBackup {
public:
    virtual ~UpgradeBackup() = default;
    // Offers or requires the backup before an upgrade; false stops the upgrade.
    virtual bool RunBeforeUpgrade() = 0;
};

// Runs the backup step, then queues the download of url to the other thread when a token is open
// and the thread exists. True when the download was queued.
bool StartFirmwareUpgrade(DeviceContext& device, HWND reply, UpgradeBackup& backup, const wchar_t* url);

// The download's reply: on 1, queues the upgrade job with the same record and the open token on the
// token's sequence and returns true; otherwise the record is deleted and false returned.
bool ContinueFirmwareUpgrade(DeviceContext& device, std::unique_ptr<tagDOWNLOAD_MSG> record,
                             LPARAM downloaded);

// The firmware list the cloud offers for the open token, queued to the other thread when the token's
// information is known; the reply (WM_JOB_FIRMWARE_LIST) carries the list or null.
bool QueueFirmwareListJob(const DeviceContext& device, HWND reply);

// The wait after a successful upgrade: first until the token has gone, then until it is back.
// Each Step is one check of presence; it answers the delay before the next check, 0 when the
// token is back, or kRestartGaveUp. A token that restarts between two checks is never seen gone:
// still present after kUnseenRestartMs it counts as back. One that stays away kReturnLimitMs is
// given up, so the client is not held by a modal wait; the device notifications take over then.
class TokenRestartWait {
public:
    static constexpr UINT kRestartGaveUp = ~0u;
    static constexpr UINT kUnseenRestartMs = 10000;
    static constexpr UINT kReturnLimitMs = 120000;

    UINT Step(bool present);
    bool gone() const { return gone_; }

private:
    bool gone_ = false;
    UINT waitedMs_ = 0;  // the delays asked for in the current state
};

// Whether EnumVXDevices finds a token (any number).
bool TokenPresent();
