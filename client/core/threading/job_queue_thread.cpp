/*
 * Runs posted tasks one at a time on the worker thread. Post appends to the deque under the mutex
 * and signals an auto-reset event. Run takes one task under the lock, runs it with the lock
 * released, and decrements pending_ only afterwards, so Pending includes the task that is running.
 * BeforeStart opens the queue for posts; AfterStop closes it and discards what was not run.
 */
#include "threading/job_queue_thread.h"

#include <utility>

JobQueueThread::JobQueueThread() : wake_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

JobQueueThread::~JobQueueThread() {
    Stop();
}

bool JobQueueThread::BeforeStart() {
    std::lock_guard lock(mutex_);
    // If the event could not be created, posts stay refused and the start is refused too.
    accepting_ = wake_.get() != nullptr;
    return accepting_;
}

bool JobQueueThread::Post(std::function<void()> task) {
    if (!task) return false;
    {
        std::lock_guard lock(mutex_);
        if (!accepting_ || IsStopRequested()) return false;
        queue_.push_back(std::move(task));
        ++pending_;
    }
    ::SetEvent(wake_.get());
    return true;
}

size_t JobQueueThread::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void JobQueueThread::Run() {
    thread_id_ = ::GetCurrentThreadId();
    while (!IsStopRequested()) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                task = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (!task) {
            const HANDLE events[] = {wake_.get(), StopEvent()};
            ::WaitForMultipleObjects(events[1] ? 2 : 1, events, FALSE, events[1] ? INFINITE : 50);
            continue;
        }
        task();
        task = nullptr;  // what the task held goes here, before it counts as done
        std::lock_guard lock(mutex_);
        --pending_;
    }
    thread_id_ = 0;
}

void JobQueueThread::AfterStop() {
    // Queued tasks are swapped out here and destroyed when this function returns.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        accepting_ = false;
        dropped.swap(queue_);
        pending_ = 0;
    }
    // destroyed here, outside the lock: a task's captures may post elsewhere as they go
}
