/*
 * Runs token, cloud and firmware jobs on three worker threads and answers each one by posting its
 * message number back to the job's reply window, with the job record as wParam and a status as
 * lParam. The command thread finds each token job in the kTokenJobs table, holds the device
 * through DeviceUse() only for the call into the token library, and converts wide fields to ANSI
 * for it. The client and firmware threads use MFC message maps, and the firmware upgrade reads the
 * whole image file before it calls the device.
 */
#include "worker_threads.h"

#include <ctime>
#include <string>
#include <vector>

#include "client_globals.h"
#include "token_use.h"
#include "win/handles.h"

// A null or empty input gives an empty string without asking Windows for a size.
std::string ToAnsi(const wchar_t* text) {
    if (!text || !*text) return {};
    // With a length of -1 the reported size includes the terminator: L"ab" gives 3.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed and 1 is only the terminator, so both give an empty result.
    if (size <= 1) return {};
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), size, nullptr, nullptr);
    // Drops the terminator the second call wrote, so L"ab" ends as a two-byte string.
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

namespace {

// The receiver gets its own record back as wParam, so it can match the reply to its job. The
// record must stay alive until the reply is handled.
void Reply(const tagDOWNLOAD_MSG* job, UINT message, LPARAM lParam) {
    ::PostMessageW(job->hwndReply, message, reinterpret_cast<WPARAM>(job), lParam);
}

// Only new-generation devices get the current time on an add; first-generation devices get 0.
int32_t AddTime() {
    return g_bNewGenDevice ? static_cast<int32_t>(std::time(nullptr)) : 0;
}

using TokenCall = TOKEN_STATUS (*)(void* device, tagDOWNLOAD_MSG& job);

struct TokenJob {
    UINT message;
    TokenCall call;
};

// The output fields are cleared before the call, so a failing enumeration leaves an empty list.
// Without a device it returns kJobStatusNoDevice and calls nothing. Notes and book items both go
// through the same tagSECURITYBOOK_ITEM** view of pItems.
TOKEN_STATUS Enumerate(void* device, tagDOWNLOAD_MSG& job, bool notes) {
    if (device == NQLCOMM_NO_DEVICE) return kJobStatusNoDevice;
    job.pItems = nullptr;
    job.nItemCount = 0;
    auto** items = reinterpret_cast<tagSECURITYBOOK_ITEM**>(&job.pItems);
    return notes ? dev_enumSecurityNote(device, items, &job.nItemCount)
                 : dev_enumSecurityBook(device, items, &job.nItemCount);
}

// What each token job calls; the reply carries the status NQLComm returned.
const TokenJob kTokenJobs[] = {
    {WM_JOB_BACKUP,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // The backup's data and length are written into the record, and progress goes to the
         // reply window as WM_DEVICE_PROGRESS.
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
         const std::string title = ToAnsi(j.pszTitle);
         // nKind 1 selects the note call and any other value selects the book call; the same rule
         // applies to deletes.
         return j.nKind == 1 ? dev_showSecurityNote(d, title.c_str())
                             : dev_showSecurityBook(d, title.c_str());
     }},
    {WM_JOB_ADD_NOTE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         return dev_addSecurityNote(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(), AddTime(),
                                    j.bTokenOnly);
     }},
    {WM_JOB_ADD_BOOK,
     [](void* d, tagDOWNLOAD_MSG& j) {
         return dev_addSecurityBook(d, ToAnsi(j.szTitle).c_str(), ToAnsi(j.szText).c_str(),
                                    ToAnsi(j.szAccount).c_str(), ToAnsi(j.szAccount2).c_str(), j.nCatalogId,
                                    ToAnsi(j.szCatalog).c_str(), AddTime());
     }},
    {WM_JOB_UPDATE_NOTE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // Updates pass 0 where adds pass AddTime().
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
         // Empties szAccount2 in the record that comes back with the reply.
         j.szAccount2[0] = L'\0';
         const std::string title = ToAnsi(j.szTitle);
         return j.nKind == 1 ? dev_deleteSecurityNote(d, title.c_str())
                             : dev_deleteSecurityBook(d, title.c_str());
     }},
    {WM_JOB_UPDATE_CATALOG,
     [](void* d, tagDOWNLOAD_MSG& j) {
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

// The cloud calls of these two jobs (eCloud_GetClientList, the heartbeat upload) join here, under
// the same lock, once NQLComm's cloud half exports them; until then the job only answers, so that
// the main window schedules the next one.
void CDownloadClientThread::OnVersionCheck(WPARAM record, LPARAM) {
    // The lock is released when the function returns, after the reply has been posted.
    CSingleLock lock(&ClientUpdateLock, TRUE);
    Reply(reinterpret_cast<tagDOWNLOAD_MSG*>(record), WM_JOB_VERSION_CHECK, 0);
}

void CDownloadClientThread::OnHeartbeat(WPARAM record, LPARAM) {
    Reply(reinterpret_cast<tagDOWNLOAD_MSG*>(record), WM_JOB_HEARTBEAT, 0);
}

IMPLEMENT_DYNCREATE(CDownloadCommandThread, CWinThread)

BOOL CDownloadCommandThread::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Messages that are in the table go to OnTokenJob and count as handled. Any other message
    // falls through to the base class.
    for (const TokenJob& job : kTokenJobs) {
        if (job.message != message) continue;
        OnTokenJob(message, wParam, lParam);
        return TRUE;
    }
    return CWinThread::OnWndMsg(message, wParam, lParam, result);
}

void CDownloadCommandThread::OnTokenJob(UINT message, WPARAM record, LPARAM device) {
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    // A null record gets no reply at all.
    if (!job) return;
    // Stays kJobStatusNoDevice if no table entry matches the message.
    TOKEN_STATUS status = kJobStatusNoDevice;
    for (const TokenJob& entry : kTokenJobs) {
        if (entry.message != message) continue;
        // The device hold covers only the call, so it is released before the reply is posted.
        TokenUse::Hold hold(DeviceUse());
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

// eCloud_GetFirmwareList and HTTP_GET join these two jobs once NQLComm's cloud half exports them;
// until then the list job answers "no list" and the download "not written".
void CDownloadOtherThread::OnFirmwareList(WPARAM record, LPARAM) {
    // FirmwareLock serialises these three jobs, so a list or download waits while an upgrade runs.
    CSingleLock lock(&FirmwareLock, TRUE);
    Reply(reinterpret_cast<tagDOWNLOAD_MSG*>(record), WM_JOB_FIRMWARE_LIST, 0);
}

void CDownloadOtherThread::OnFirmwareDownload(WPARAM record, LPARAM) {
    CSingleLock lock(&FirmwareLock, TRUE);
    Reply(reinterpret_cast<tagDOWNLOAD_MSG*>(record), WM_JOB_FIRMWARE_DOWNLOAD, 0);
}

void CDownloadOtherThread::OnFirmwareUpgrade(WPARAM record, LPARAM device) {
    CSingleLock lock(&FirmwareLock, TRUE);
    auto* job = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    nqx::win::UniqueFile file(::CreateFileW(job->szFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // The file is refused if it can't be opened or sized, or if it is larger than 64 MiB
    // (67,108,864 bytes). The refusal is reported with kJobStatusNoDevice. The cap also keeps the
    // DWORD cast in the read exact.
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) {
        Reply(job, WM_JOB_FIRMWARE_UPGRADE, static_cast<LPARAM>(kJobStatusNoDevice));
        return;
    }
    std::vector<unsigned char> image(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // ReadFile is skipped for an empty file. A short read is treated like a failed one.
    if (!image.empty() &&
        (!::ReadFile(file.get(), image.data(), static_cast<DWORD>(image.size()), &read, nullptr) ||
         read != image.size())) {
        Reply(job, WM_JOB_FIRMWARE_UPGRADE, static_cast<LPARAM>(kJobStatusNoDevice));
        return;
    }
    ::PostMessageW(job->hwndReply, WM_FIRMWARE_FILE_READ, 0, 0);
    TOKEN_STATUS status;
    {
        // As with token jobs, the device hold ends before the final reply.
        TokenUse::Hold hold(DeviceUse());
        status =
            dev_upgradeFirmware(reinterpret_cast<void*>(device), image.data(),
                                static_cast<uint32_t>(image.size()), job->hwndReply, WM_FIRMWARE_PROGRESS);
    }
    Reply(job, WM_JOB_FIRMWARE_UPGRADE, static_cast<LPARAM>(status));
}
