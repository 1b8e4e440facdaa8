// Queueing a job record on a worker thread and taking it back in the reply handler. g_JobQueue is
// touched on the user-interface thread only.
#pragma once

#include <memory>

#include "client_globals.h"

// A zeroed record for the reply window, with its tag.
std::unique_ptr<tagDOWNLOAD_MSG> NewJob(HWND reply, int32_t tag = 0);

// Appends the record to g_JobQueue and posts the job to the thread; false (and the record deleted)
// when there is no thread, the record's reply window is not a window, or the post failed.
bool QueueJob(CWinThread* thread, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record, LPARAM lParam);

// The reply handler's side: unlinks the record from g_JobQueue and hands it over; null for a
// pointer that is not queued (never deleted twice).
std::unique_ptr<tagDOWNLOAD_MSG> TakeJob(WPARAM record);

// Deletes every record still queued (shutdown), releasing with `release` what NQLComm handed to it
// and no reply took over: a backup's blob, an enumeration's items. A restore's blob is its poster's.
void DeleteQueuedJobs(void (*release)(void*) = &FreeDLLMemory);

// A bounded copy into a fixed wide field (always terminated).
template <size_t N>
void CopyField(wchar_t (&field)[N], const wchar_t* text) {
    lstrcpynW(field, text ? text : L"", static_cast<int>(N));
}
