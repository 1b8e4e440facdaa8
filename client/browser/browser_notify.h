// What the side panel and the quick-login windows tell each other: the codes they announce
// through BLSubject, and the client's readiness that the side panel waits for.
#pragma once

#include <windows.h>

#include <atomic>

enum BL_NOTIFY_CODE : UINT {
    BL_NOTIFY_DELETE_ACCOUNT = 1,
    BL_NOTIFY_EDIT_ACCOUNT = 2,
    BL_NOTIFY_ADD_ACCOUNT = 3,
    BL_NOTIFY_USER_FILE_DELETED = 4,
    BL_NOTIFY_RECOMMEND_REFRESHED = 5,
    BL_NOTIFY_FLOAT_HIDDEN = 80,
};

// The quick-login lists have been loaded once; the side panel's thread waits for it. Only ever
// goes from false to true.
extern std::atomic<bool> g_bClientReady;
