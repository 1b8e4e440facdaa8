/*
 * Runs the client's background jobs on three MFC worker threads, each taking posted thread
 * messages whose wParam points to a tagDOWNLOAD_MSG record. The client thread runs the version
 * check under ClientUpdateLock and the heartbeat. The other thread lists, downloads and upgrades
 * firmware under FirmwareLock. The command thread runs token jobs from the kTokenJobs table, with
 * the device handle in lParam and each call under a hold of DeviceUse. Each job ends by posting
 * its own message back to the record's reply window, with the record as wParam and the result or
 * NQLComm status as lParam.
 */
#include "worker_threads.h"

#include <ctime>
#include <string>

#include "action_log.h"
#include "client_globals.h"
#include "download_folder.h"
#include "text/code_page.h"
#include "firmware_jobs.h"
#include "token_use.h"
#include "version_check.h"

// Converts through the ANSI code page for NQLComm's char strings; a null pointer gives an empty
// string.
std::string ToAnsi(const wchar_t* text) {
    return text ? nqx::text::WideToAnsi(text) : std::string();
}

namespace {

// A reply window closed meanwhile gets nothing; the record stays queued until the shutdown.
void Reply(const tagDOWNLOAD_MSG* job, UINT message, LPARAM lParam) {
    // The window is checked just before posting; the record pointer goes back as wParam so the
    // window can read what the job filled in.
    if (::IsWindow(job->hwndReply))
        ::PostMessageW(job->hwndReply, message, reinterpret_cast<WPARAM>(job), lParam);
}

// The time an added item or note gets: a second-generation token keeps it, a first-generation
// one is given 0. The generation comes with the job: the token state is the window thread's.
int32_t AddTime(const tagDOWNLOAD_MSG& job) {
    // The current time is taken in seconds since the epoch and narrowed to 32 bits.
    return job.bNewGenDevice ? static_cast<int32_t>(std::time(nullptr)) : 0;
}

using TokenCall = TOKEN_STATUS (*)(void* device, tagDOWNLOAD_MSG& job);

// One table serves both OnWndMsg's test for a token job and OnTokenJob's dispatch, so a new job
// needs only one entry.
struct TokenJob {
    UINT message;
    TokenCall call;
};

// Without a device the job fails with kJobStatusNoDevice before touching the record. Otherwise the
// list fields are cleared first, so the reply carries only what this call writes.
TOKEN_STATUS Enumerate(void* device, tagDOWNLOAD_MSG& job, bool notes) {
    if (device == NQLCOMM_NO_DEVICE) return kJobStatusNoDevice;
    job.pItems = nullptr;
    job.nItemCount = 0;
    // Both enumerations write a tagSECURITYBOOK_ITEM array through the record's pItems.
    auto** items = reinterpret_cast<tagSECURITYBOOK_ITEM**>(&job.pItems);
    return notes ? dev_enumSecurityNote(device, items, &job.nItemCount)
                 : dev_enumSecurityBook(device, items, &job.nItemCount);
}

// What each token job calls; the reply carries the status NQLComm returned.
const TokenJob kTokenJobs[] = {
    {WM_JOB_BACKUP,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // The backup data and its length are written into the record; the reply window and
         // WM_DEVICE_PROGRESS are passed for progress.
         return dev_Backup(d, &j.pData, &j.nDataLen, j.szModel, j.szFirmware, j.hwndReply,
                           WM_DEVICE_PROGRESS);
     }},
    {WM_JOB_RESTORE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         return dev_Restore(d, j.pData, j.nDataLen, j.szFirmware, j.hwndReply, WM_DEVICE_PROGRESS);
     }},
    {WM_JOB_ENUM_BOOK, [](void* d, tagDOWNLOAD_MSG& j) { return Enumerate(d, j, false); }},
    {WM_JOB_ENUM_NOTE, [](void* d, tagDOWNLOAD_MSG& j) { return Enumerate(d, j, true); }},
    {WM_JOB_SHOW_ITEM,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // An nKind of 1 selects a note, any other value a book item. The converted title is kept
         // in a local so its c_str stays valid through the call.
         const std::string title = ToAnsi(j.pszTitle);
         return j.nKind == 1 ? dev_showSecurityNote(d, title.c_str())
                             : dev_showSecurityBook(d, title.c_str());
     }},
    {WM_JOB_ADD_NOTE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // The ANSI temporaries last until the call returns, as they end with the full expression.
         return dev_addSecurityNote(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(), AddTime(j),
                                    j.bTokenOnly);
     }},
    {WM_JOB_ADD_BOOK,
     [](void* d, tagDOWNLOAD_MSG& j) {
         return dev_addSecurityBook(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(),
                                    ToAnsi(j.szAccount).c_str(), ToAnsi(j.szAccount2).c_str(), j.nCatalogId,
                                    ToAnsi(j.szCatalog).c_str(), AddTime(j));
     }},
    {WM_JOB_UPDATE_NOTE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // Updates pass 0 where adds pass AddTime.
         return dev_updateSecurityNote(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(), 0);
     }},
    {WM_JOB_UPDATE_BOOK,
     [](void* d, tagDOWNLOAD_MSG& j) {
         return dev_updateSecurityBook(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(),
                                       ToAnsi(j.szAccount).c_str(), ToAnsi(j.szAccount2).c_str(),
                                       j.nCatalogId, ToAnsi(j.szCatalog).c_str(), 0, 0);
     }},
    {WM_JOB_DELETE_ITEM,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // The record's second account is emptied before the delete, whatever its outcome, so the
         // reply's record carries it empty.
         j.szAccount2[0] = L'\0';
         const std::string title = ToAnsi(j.szTitle);
         return j.nKind == 1 ? dev_deleteSecurityNote(d, title.c_str())
                             : dev_deleteSecurityBook(d, title.c_str());
     }},
    {WM_JOB_UPDATE_CATALOG,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // Passes the catalog id with the old and new catalog names and the firmware text.
         return dev_updateCatalog(d, j.nCatalogId, ToAnsi(j.szOldCatalog).c_str(),
                                  ToAnsi(j.szCatalog).c_str(), ToAnsi(j.szFirmware).c_str());
     }},
};

}  // namespace

IMPLEMENT_DYNCREATE(CDownloadClientThread, CWinThread)
BEGIN_MESSAGE_MAP(CDownloadClientThread, CWinThread)
ON_THREAD_MESSAGE(WM_JOB_VERSION_CHECK, &CDownloadClientThread::OnVersionCheck)
ON_THREAD_MESSAGE(WM_JOB_HEARTBEAT, &CDownloadClientThread::OnHeartbeat)
END_MESSAGE_MAP()

void CDownloadClientThread::OnVersionCheck(WPARAM record, LPARAM) {
    // The lock is taken in the constructor and held until return, so two checks never overlap and
    // the reply is posted under it.
    CSingleLock lock(&ClientUpdateLock, TRUE);
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    VersionCheckOptions options;
    options.makerKey = ClientMakerKey();
    options.folder = DownloadFolder();
    options.start = &StartInstaller;
    RunVersionCheck(job->hwndReply, options);
    Reply(job, WM_JOB_VERSION_CHECK, 0);
}

// The log path rides in lParam. A null or empty path skips the heartbeat, but the reply is still
// posted.
void CDownloadClientThread::OnHeartbeat(WPARAM record, LPARAM logPath) {
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    if (const auto* path = reinterpret_cast<const wchar_t*>(logPath); path && *path)
        SendHeartbeat(job->hwndReply, path);
    Reply(job, WM_JOB_HEARTBEAT, 0);
}

IMPLEMENT_DYNCREATE(CDownloadCommandThread, CWinThread)

BOOL CDownloadCommandThread::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Token jobs are found in kTokenJobs ahead of the message map, so they need no map entries;
    // any other message gets CWinThread's own handling.
    for (const TokenJob& job : kTokenJobs) {
        if (job.message != message) continue;
        OnTokenJob(message, wParam, lParam);
        return TRUE;
    }
    return CWinThread::OnWndMsg(message, wParam, lParam, result);
}

// A null record is dropped without a reply. The status starts at kJobStatusNoDevice, which the
// reply carries if no entry matched. The hold on DeviceUse lives only inside the matching branch,
// so it is released before the reply is posted.
void CDownloadCommandThread::OnTokenJob(UINT message, WPARAM record, LPARAM device) {
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    if (!job) return;
    TOKEN_STATUS status = kJobStatusNoDevice;
    for (const TokenJob& entry : kTokenJobs) {
        if (entry.message != message) continue;
        TokenUse::Hold hold(DeviceUse());
        // The device handle travels in lParam as an integer and becomes NQLComm's opaque pointer
        // again.
        status = entry.call(reinterpret_cast<void*>(device), *job);
        break;
    }
    Reply(job, message, static_cast<LPARAM>(status));
}

IMPLEMENT_DYNCREATE(CDownloadOtherThread, CWinThread)
BEGIN_MESSAGE_MAP(CDownloadOtherThread, CWinThread)
ON_THREAD_MESSAGE(WM_JOB_FIRMWARE_LIST, &CDownloadOtherThread::OnFirmwareList)
ON_THREAD_MESSAGE(WM_JOB_FIRMWARE_DOWNLOAD, &CDownloadOtherThread::OnFirmwareDownload)
ON_THREAD_MESSAGE(WM_JOB_FIRMWARE_UPGRADE, &CDownloadOtherThread::OnFirmwareUpgrade)
END_MESSAGE_MAP()

void CDownloadOtherThread::OnFirmwareList(WPARAM record, LPARAM) {
    // FirmwareLock serialises list, download and upgrade, each holding it until its reply is
    // posted.
    CSingleLock lock(&FirmwareLock, TRUE);
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    // The fetched list goes back as a pointer in lParam.
    Reply(job, WM_JOB_FIRMWARE_LIST, reinterpret_cast<LPARAM>(FetchFirmwareList(*job)));
}

void CDownloadOtherThread::OnFirmwareDownload(WPARAM record, LPARAM) {
    CSingleLock lock(&FirmwareLock, TRUE);
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    Reply(job, WM_JOB_FIRMWARE_DOWNLOAD, DownloadFirmware(*job, ClientMakerKey()));
}

void CDownloadOtherThread::OnFirmwareUpgrade(WPARAM record, LPARAM device) {
    CSingleLock lock(&FirmwareLock, TRUE);
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    // The upgrade takes the device handle from lParam and the maker key, and its status becomes
    // the reply's lParam.
    const TOKEN_STATUS status = UpgradeFirmware(*job, reinterpret_cast<void*>(device), ClientMakerKey());
    Reply(job, WM_JOB_FIRMWARE_UPGRADE, static_cast<LPARAM>(status));
}
