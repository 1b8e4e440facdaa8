// Ending the client's sequences as the main window closes. Each is asked to stop before any is
// waited for, and all the waits share one time limit: the running jobs end side by side (a key
// wait ended on the token, the downloads cancelled), and a sequence still running at the limit is
// left to the process's end instead of holding the window for a limit of its own.
//
// A cancel ends only the cloud calls in progress: a job that was queued, or the next call of a job
// that makes several, starts after it and would run to its own time-outs (tens of seconds, a whole
// download) while the closing window waited; so the wait for a worker's lock cancels again and
// again until the lock is free.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>

// One time limit for several waits, counted from construction.
class ShutdownBound {
public:
    explicit ShutdownBound(DWORD milliseconds);
    // What is left of the limit; 0 once it passed.
    DWORD Left() const;

private:
    ULONGLONG deadline_;
};

// Returns once `lock` was free (true), calling `cancel` every few milliseconds while another thread
// holds it, or once `milliseconds` passed with the lock still held (false).
bool WaitOutCancelling(CRITICAL_SECTION* lock, void (*cancel)(), DWORD milliseconds = INFINITE);

// A sequence as the shutdown ends it: asked to stop without waiting, then waited for.
struct SequenceStop {
    std::function<void()> ask;
    std::function<bool(DWORD milliseconds)> waitWithin;
};

// Asks every sequence to stop, waits out the workers' locks (cancelling), then waits for the
// sequences, all within `milliseconds` together. True when every sequence ended.
bool StopSequencesTogether(std::initializer_list<SequenceStop> sequences,
                           std::initializer_list<CRITICAL_SECTION*> locks, void (*cancel)(),
                           DWORD milliseconds);
