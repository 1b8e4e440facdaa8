// Where a skinned window's work runs, fixed by its type rather than chosen at each call.
//
// Token work (anything that opens, reads or writes the token, or may wait for its key) runs only on
// the token's sequence: SequenceTasks can be made from the sequence alone. Countdowns tick on
// threads of their own, since they would hold the sequence for minutes; a Countdowns offers nothing
// but the countdown, so no other work can ride on such a thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "threading/job_queue_thread.h"
#include "threading/window_tasks.h"

// The window's tasks on the token's sequence, in order behind any other token work.
class SequenceTasks : public WindowTasks {
public:
    explicit SequenceTasks(JobQueueThread& sequence) : WindowTasks(sequence) {}
};

namespace account {

class Countdowns;

// A countdown of form B: a thread that, until stop is set or the time is up, posts the remaining
// seconds to the window every step, and at the end (flag still clear) posts done.
void RunCountdown(Countdowns& countdowns, std::shared_ptr<std::atomic<bool>> stop, DWORD stepMs,
                  std::function<void(int)> showSeconds, std::function<void()> done);

// The threads a window's countdowns tick on; their posts are dropped once the window is gone.
class Countdowns {
public:
    void DropPending() { tasks_.DropPending(); }

private:
    friend void RunCountdown(Countdowns&, std::shared_ptr<std::atomic<bool>>, DWORD, std::function<void(int)>,
                             std::function<void()>);
    WindowTasks tasks_;
};

}  // namespace account
