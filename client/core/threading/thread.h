// A worker-thread base: Start runs Run on a new thread, Stop asks it to end and waits for it.
//
// Start, Stop and destruction belong to the owner's thread. A derived class calls Stop in its own
// destructor, so that Run never outlives the members it uses.
#pragma once

#include <windows.h>

#include <atomic>

#include "win/handles.h"

class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs Run on a new thread. A previous run is stopped and waited for first.
    void Start();
    // Asks Run to end and waits for the thread without a time-out; returns at once when no thread
    // runs. Called from Run itself, it only asks.
    void Stop();
    // The same with a limit: false when the thread is still running after `milliseconds` (it is left
    // to end on its own; a later Stop waits for it again).
    bool StopWithin(DWORD milliseconds);
    // Asks Run to end without waiting, so that several threads can end together; a later Stop or
    // StopWithin waits. True for the first ask of this run.
    bool RequestStop();
    // Whether a started thread has not ended yet.
    bool IsRunning() const;

protected:
    virtual void Run() = 0;

    bool IsStopRequested() const { return stop_.load(); }
    // Sleeps up to `milliseconds` or until Stop is asked; returns whether Stop was asked.
    bool WaitForStop(DWORD milliseconds) const;
    // Signalled once Stop is asked, for a Run that waits on more than one thing; may be null.
    HANDLE StopEvent() const { return stop_event_.get(); }

    // On the owner's thread: before the thread starts (false cancels the start), and after a
    // started thread has been waited for or a start failed.
    virtual bool BeforeStart() { return true; }
    virtual void AfterStop() {}

private:
    static unsigned __stdcall ThreadProc(void* self);

    std::atomic<bool> stop_{false};
    nqx::win::UniqueHandle stop_event_;
    // Only the owner's thread closes it, never the thread itself, so Stop cannot wait on a handle
    // that is being closed.
    nqx::win::UniqueHandle thread_;
    DWORD thread_id_ = 0;
};
