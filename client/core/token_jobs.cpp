/*
 * Turns a token job number into one NQLComm call run on the device's job runner. QueueTokenJob
 * finds the number in kTokenJobs and queues a closure holding the call, the handle open at queue
 * time and the device's TokenUse. When the closure runs, it holds a shared use across the call and
 * returns the status as an LPARAM. The table's entries read their arguments from the job record,
 * converting its wide text to ANSI. The enumerations and the backup write their results back into
 * that record.
 */
#include "token_jobs.h"

#include <ctime>
#include <string>

#include "device_context.h"

namespace {

// The time an added item or note gets: a second-generation token keeps it, a first-generation
// one is given 0. The generation comes with the job, as the poster saw it.
int32_t AddTime(const tagDOWNLOAD_MSG& job) {
    // std::time gives seconds since the epoch, narrowed here to int32_t.
    return job.bNewGenDevice ? static_cast<int32_t>(std::time(nullptr)) : 0;
}

using TokenCall = TOKEN_STATUS (*)(void* device, tagDOWNLOAD_MSG& job);

// One row of the dispatch table: the job number and the function the command thread runs with the
// handle and the record.
struct TokenJob {
    UINT message;
    TokenCall call;
};

// Without a device it returns kJobStatusNoDevice and leaves the record as it is. Otherwise pItems
// and nItemCount start empty, and NQLComm writes the array through pItems seen as
// tagSECURITYBOOK_ITEM**.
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
         // The blob comes back in pData and nDataLen; receivers free it with FreeDLLMemory.
         // CDialog_AutoBackup takes WM_DEVICE_PROGRESS on the reply window as the token's
         // confirmation.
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
         // nKind 1 selects the note; any other value selects the book entry.
         return j.nKind == 1 ? dev_showSecurityNote(d, title.c_str())
                             : dev_showSecurityBook(d, title.c_str());
     }},
    {WM_JOB_ADD_NOTE,
     [](void* d, tagDOWNLOAD_MSG& j) {
         // Each ToAnsi temporary lives to the end of the full expression, so every c_str pointer
         // stays valid during the call.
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
         // An update passes 0 where an add passes AddTime.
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
         // The record goes back to the poster with szAccount2 emptied.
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

// An unknown job number falls through to false, and the unique_ptr then deletes the record.
bool QueueTokenJob(DeviceContext& device, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record) {
    for (const TokenJob& entry : kTokenJobs) {
        if (entry.message != job) continue;
        void* const handle = device.Handle();  // the token open when the job was queued
        // The closure captures a pointer, so the DeviceContext must outlive every job still
        // queued.
        TokenUse* const use = &device.Use();
        return QueueJob(&device.Runner(), job, std::move(record),
                        [call = entry.call, handle, use](tagDOWNLOAD_MSG& j) {
                            // The lock is shared, so jobs do not block each other; TokenUse::Close
                            // takes it exclusively and waits for them.
                            TokenUse::Hold hold(*use);
                            return static_cast<LPARAM>(call(handle, j));
                        });
    }
    return false;
}
