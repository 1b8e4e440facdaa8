#include "key_wait.h"

#include "threading/window_tasks.h"

TOKEN_STATUS WaitForKey(void* device, DWORD pollMs, const TOKEN_STATUS* first) {
    // Short slices, so that a window that leaves frees the token within a moment.
    constexpr DWORD kSlice = 25;
    TOKEN_STATUS status = first ? *first : dev_getResponse(device, nullptr, 0, 0, 0);
    while (status == TOKEN_STATUS_WAIT_KEY) {
        for (DWORD slept = 0; slept < pollMs; slept += kSlice) {
            if (!WindowTasks::CurrentTaskWanted()) {
                dev_exitExclusiveMode(device);
                // A key pressed just before still counts; anything else is the person's leaving.
                status = dev_getResponse(device, nullptr, 0, 0, 0);
                return status == TOKEN_STATUS_OK ? status : TOKEN_STATUS_KEY_CANCELLED;
            }
            ::Sleep(kSlice < pollMs - slept ? kSlice : pollMs - slept);
        }
        status = dev_getResponse(device, nullptr, 0, 0, 0);
    }
    return status;
}

bool EndPendingKeyWait(void* device) {
    if (device == NQLCOMM_NO_DEVICE || dev_getResponse(device, nullptr, 0, 0, 0) != TOKEN_STATUS_WAIT_KEY)
        return false;
    dev_exitExclusiveMode(device);
    return true;
}
