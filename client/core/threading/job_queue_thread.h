// A sequence: one worker thread that runs the tasks posted to it one at a time, in the order they
// were posted. The client's slow work runs on three of them (job_threads.h): the token's, the
// cloud's and the firmware download's; WindowTasks bound to one posts its tasks there and gets the
// replies back on the window's thread.
//
// Start and Stop belong to the owner's thread. Stop lets the running task finish, destroys the tasks
// not yet run (on the owner's thread, so that what they hold is released) and waits for the thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "threading/thread.h"
#include "win/handles.h"

class JobQueueThread : public Thread {
public:
    JobQueueThread();
    ~JobQueueThread() override;

    // Queues the task behind those posted before it; false (and the task destroyed) when the
    // thread is not running.
    bool Post(std::function<void()> task);
    // Whether the caller runs on this sequence's thread (inside one of its tasks).
    bool RunsTasksOnCurrentThread() const { return ::GetCurrentThreadId() == thread_id_.load(); }
    // The tasks posted and not yet finished (the running one included).
    size_t Pending() const;

protected:
    void Run() override;
    bool BeforeStart() override;
    void AfterStop() override;

private:
    mutable std::mutex mutex_;  // guards accepting_, queue_ and pending_
    bool accepting_ = false;
    std::deque<std::function<void()>> queue_;
    size_t pending_ = 0;
    nqx::win::UniqueHandle wake_;
    std::atomic<DWORD> thread_id_{0};
};
