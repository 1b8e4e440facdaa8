#include "job_queue.h"

std::unique_ptr<tagDOWNLOAD_MSG> NewJob(HWND reply, int32_t tag) {
    auto record = std::make_unique<tagDOWNLOAD_MSG>();
    *record = tagDOWNLOAD_MSG{};
    record->hwndReply = reply;
    record->nTag = tag;
    return record;
}

bool QueueJob(CWinThread* thread, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record, LPARAM lParam) {
    // Without a window to answer, the worker's reply would land in its own queue and read there as
    // the same job again.
    if (!thread || !record || !::IsWindow(record->hwndReply)) return false;
    record->nJob = job;
    tagDOWNLOAD_MSG* raw = record.get();
    POSITION position = g_JobQueue.AddTail(raw);
    if (!thread->PostThreadMessage(job, reinterpret_cast<WPARAM>(raw), lParam)) {
        g_JobQueue.RemoveAt(position);
        return false;
    }
    record.release();  // the queue owns it until the reply
    return true;
}

std::unique_ptr<tagDOWNLOAD_MSG> TakeJob(WPARAM record) {
    auto* raw = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    POSITION position = raw ? g_JobQueue.Find(raw) : nullptr;
    if (!position) return nullptr;
    g_JobQueue.RemoveAt(position);
    return std::unique_ptr<tagDOWNLOAD_MSG>(raw);
}

void DeleteQueuedJobs(void (*release)(void*)) {
    while (g_JobQueue.GetCount() > 0) {
        const std::unique_ptr<tagDOWNLOAD_MSG> job(g_JobQueue.RemoveHead());
        switch (job->nJob) {
            case WM_JOB_BACKUP:
                if (job->pData) release(job->pData);
                break;
            case WM_JOB_ENUM_BOOK:
            case WM_JOB_ENUM_NOTE:
                if (job->pItems) release(job->pItems);
                break;
            default:
                break;
        }
    }
}
