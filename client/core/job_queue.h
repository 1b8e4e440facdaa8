// Queueing a job record on one of the client's sequences (job_threads.h) and taking it back in the
// reply handler. g_JobQueue is touched on the user-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client_globals.h"

class JobQueueThread;

// A zeroed record for the reply window, with its tag.
std::unique_ptr<tagDOWNLOAD_MSG> NewJob(HWND reply, int32_t tag = 0);

// What a job does on its sequence; its answer becomes the reply's lParam.
using JobWork = std::function<LPARAM(tagDOWNLOAD_MSG& record)>;

// Appends the record to g_JobQueue and runs the work on the sequence, behind the jobs posted to it
// before; then posts the reply (the job's number, the record, the work's answer) to hwndReply. False
// (and the record deleted) when there is no sequence, the reply window is not a window, or the
// sequence takes no more work. A reply whose window has gone meanwhile is dropped: the record stays
// queued until the shutdown (DeleteQueuedJobs), and `dropAnswer`, when given, releases what the
// answer holds.
bool QueueJob(JobQueueThread* sequence, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record, JobWork work,
              void (*dropAnswer)(LPARAM) = nullptr);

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

// The narrow form (system ANSI code page) of a wide field, as NQLComm takes texts.
std::string ToAnsi(const wchar_t* text);
