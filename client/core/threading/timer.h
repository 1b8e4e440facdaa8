// A countdown: a thread that ticks about every 100 ms and times out once, 180 s after Start unless
// another length is given.
//
// The callbacks run on the thread that called Start (normally the user-interface thread), posted
// there through a ThreadHandler, so they may touch that thread's windows; that thread must run a
// message loop. The timer thread only sleeps on an event and posts, so it never waits for the
// user-interface thread, and Stop returns promptly even when called from that thread. No callback
// runs after Stop has returned: calls still queued are dropped.
//
//   timer.Stop();                                   // restart: stop, set callbacks, start
//   timer.SetTickCallback(&OnTick, this);
//   timer.SetTimeoutCallback(&OnTimeout, this);
//   timer.Start();
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "threading/thread.h"
#include "threading/thread_handler.h"

class Timer : public Thread {
public:
    using Callback = void(__stdcall*)(void* argument);

    static constexpr DWORD kTickInterval = 100;       // a tick comes more than this after the last
    static constexpr DWORD kDefaultTimeout = 180000;  // time-out: this long after Start

    explicit Timer(DWORD timeout_milliseconds = kDefaultTimeout);
    ~Timer() override;

    // Set before Start; a null callback is not called.
    void SetTickCallback(Callback callback, void* argument);
    void SetTimeoutCallback(Callback callback, void* argument);

protected:
    void Run() override;
    bool BeforeStart() override;
    void AfterStop() override;

private:
    static void __cdecl DeliverTick(void* timer);
    static void __cdecl DeliverTimeout(void* timer);
    void PostTick();

    const DWORD timeout_;
    Callback tick_ = nullptr;
    void* tick_argument_ = nullptr;
    Callback timeout_callback_ = nullptr;
    void* timeout_argument_ = nullptr;

    // Fixed by BeforeStart for the timer thread.
    bool ticks_wanted_ = false;
    bool timeout_wanted_ = false;
    std::unique_ptr<ThreadHandler> relay_;
    // One tick at most waits in the queue; a busy user-interface thread gets fewer ticks, not a
    // backlog of them.
    std::atomic<bool> tick_queued_{false};
};
