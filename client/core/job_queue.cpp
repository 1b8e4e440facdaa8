/*
 * Runs jobs for a reply window on a JobQueueThread while g_JobQueue tracks every record not yet
 * reclaimed. NewJob makes a zeroed record; QueueJob enqueues it and posts work whose answer goes
 * to the reply window with the record's address as wParam. The receiver reclaims it with TakeJob,
 * and DeleteQueuedJobs frees whatever is left at shutdown.
 */
#include "job_queue.h"

#include <utility>

#include "text/code_page.h"
#include "threading/job_queue_thread.h"

std::unique_ptr<tagDOWNLOAD_MSG> NewJob(HWND reply, int32_t tag) {
    auto record = std::make_unique<tagDOWNLOAD_MSG>();
    *record = tagDOWNLOAD_MSG{};
    record->hwndReply = reply;
    record->nTag = tag;
    return record;
}

bool QueueJob(JobQueueThread* sequence, UINT job, std::unique_ptr<tagDOWNLOAD_MSG> record, JobWork work,
              void (*dropAnswer)(LPARAM)) {
    // On any failure here the record is freed by its unique_ptr.
    if (!sequence || !record || !work || !::IsWindow(record->hwndReply)) return false;
    record->nJob = job;
    tagDOWNLOAD_MSG* raw = record.get();
    // Enqueued before posting, so a reply that arrives at once already finds its record for
    // TakeJob.
    POSITION position = g_JobQueue.AddTail(raw);
    // The sequence gets the record's address only: the queue owns the record until the reply, and a
    // reply that never comes leaves it there for the shutdown.
    const bool posted = sequence->Post([job, raw, work = std::move(work), dropAnswer] {
        const LPARAM answer = work(*raw);
        const HWND reply = raw->hwndReply;  // the record is the receiver's once the reply is posted
        if (::IsWindow(reply) && ::PostMessageW(reply, job, reinterpret_cast<WPARAM>(raw), answer)) return;
        // The reply went nowhere: the answer is handed to dropAnswer and the record stays queued.
        if (dropAnswer) dropAnswer(answer);
    });
    if (!posted) {
        // The record leaves the queue and is freed with the unique_ptr on return.
        g_JobQueue.RemoveAt(position);
        return false;
    }
    record.release();
    return true;
}

std::unique_ptr<tagDOWNLOAD_MSG> TakeJob(WPARAM record) {
    auto* raw = reinterpret_cast<tagDOWNLOAD_MSG*>(record);
    POSITION position = raw ? g_JobQueue.Find(raw) : nullptr;
    // An address not in the queue, such as one already taken, yields null instead of a second
    // owner.
    if (!position) return nullptr;
    g_JobQueue.RemoveAt(position);
    return std::unique_ptr<tagDOWNLOAD_MSG>(raw);
}

void DeleteQueuedJobs(void (*release)(void*)) {
    while (g_JobQueue.GetCount() > 0) {
        const std::unique_ptr<tagDOWNLOAD_MSG> job(g_JobQueue.RemoveHead());
        // Only these job kinds carry a payload that release is given; other kinds free only the
        // record.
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

std::string ToAnsi(const wchar_t* text) {
    return text ? nqx::text::WideToAnsi(text) : std::string();
}
