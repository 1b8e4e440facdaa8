// The job record a window hands to a worker thread, and the message numbers of the jobs, their
// progress and their replies. A job's thread message number is also its reply to hwndReply.
#pragma once

#include <windows.h>

#include <cstdint>

// Jobs (thread messages; the same number is the reply posted back to hwndReply).
inline constexpr UINT WM_JOB_VERSION_CHECK = WM_USER + 4;
inline constexpr UINT WM_JOB_HEARTBEAT = WM_USER + 7;
inline constexpr UINT WM_JOB_FIRMWARE_LIST = WM_USER + 8;
inline constexpr UINT WM_JOB_FIRMWARE_DOWNLOAD = WM_USER + 9;
inline constexpr UINT WM_JOB_FIRMWARE_UPGRADE = WM_USER + 10;
inline constexpr UINT WM_JOB_BACKUP = WM_USER + 13;
inline constexpr UINT WM_JOB_RESTORE = WM_USER + 15;
inline constexpr UINT WM_JOB_ENUM_BOOK = WM_USER + 18;
inline constexpr UINT WM_JOB_ENUM_NOTE = WM_USER + 19;
inline constexpr UINT WM_JOB_SHOW_ITEM = WM_USER + 21;
inline constexpr UINT WM_JOB_ADD_NOTE = WM_USER + 22;
inline constexpr UINT WM_JOB_ADD_BOOK = WM_USER + 23;
inline constexpr UINT WM_JOB_UPDATE_NOTE = WM_USER + 24;
inline constexpr UINT WM_JOB_UPDATE_BOOK = WM_USER + 25;
inline constexpr UINT WM_JOB_DELETE_ITEM = WM_USER + 26;
inline constexpr UINT WM_JOB_UPDATE_CATALOG = WM_USER + 27;

// Progress and state messages posted to windows.
inline constexpr UINT WM_CLIENT_DOWNLOAD_PROGRESS = WM_USER + 1;
inline constexpr UINT WM_CLIENT_INSTALLING = WM_USER + 2;
inline constexpr UINT WM_CLIENT_UPDATE_RESULT = WM_USER + 3;
inline constexpr UINT WM_CLIENT_UP_TO_DATE = WM_USER + 5;
inline constexpr UINT WM_NET_STATE = WM_USER + 6;
inline constexpr UINT WM_FIRMWARE_PROGRESS = WM_USER + 11;
inline constexpr UINT WM_TRAY_NOTIFY = WM_USER + 12;
inline constexpr UINT WM_HTTP_PROGRESS = WM_USER + 33;
inline constexpr UINT WM_DEVICE_PROGRESS = WM_USER + 36;
inline constexpr UINT WM_FIRMWARE_FILE_READ = WM_USER + 40;
inline constexpr UINT WM_EXIT_QUESTION = WM_USER + 31;

// The status a job answers when there is no token or no file to work with.
inline constexpr uint32_t kJobStatusNoDevice = 0x64058001u;

// Allocated by the poster, one per job, deleted by the reply handler (job_queue.h).
struct tagDOWNLOAD_MSG {
    HWND hwndReply;
    int32_t nTag;
    unsigned char* pData;
    uint32_t nDataLen;
    int32_t nKind;  // show and delete jobs: 1 secure note, 0 password item
    const wchar_t* pszTitle;
    void* pItems;
    uint32_t nItemCount;
    wchar_t szModel[17];
    wchar_t szFirmware[33];
    wchar_t szTitle[15];
    wchar_t szText[129];
    int32_t bTokenOnly;
    wchar_t szAccount[33];
    wchar_t szAccount2[33];
    wchar_t szMemo[129];
    int32_t nCatalogId;
    wchar_t szOldCatalog[15];
    wchar_t szCatalog[15];
    wchar_t szUrl[1024];
    wchar_t szFilePath[260];
    // Add jobs: the token the job is for is of the second generation, as the poster saw it on the
    // window's thread; the worker then gives the item the current time.
    int32_t bNewGenDevice;
    // The job's thread message, set when it is queued: what a record left without its reply holds
    // of NQLComm's depends on it.
    UINT nJob;
};
