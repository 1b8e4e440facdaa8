/*
 * The timer thread reads GetTickCount and sleeps on the stop event between checks. Each callback
 * reaches the starting thread through BeginInvoke on a relay handler that BeforeStart makes there
 * and AfterStop destroys.
 */
#include "threading/timer.h"

Timer::Timer(DWORD timeout_milliseconds) : timeout_(timeout_milliseconds) {}

Timer::~Timer() {
    Stop();
}

void Timer::SetTickCallback(Callback callback, void* argument) {
    tick_ = callback;
    tick_argument_ = argument;
}

void Timer::SetTimeoutCallback(Callback callback, void* argument) {
    timeout_callback_ = callback;
    timeout_argument_ = argument;
}

bool Timer::BeforeStart() {
    ThreadHandler::RegisterWndClass();
    relay_ = std::make_unique<ThreadHandler>();
    ticks_wanted_ = tick_ != nullptr;
    timeout_wanted_ = timeout_callback_ != nullptr;
    tick_queued_ = false;
    // Without a window nothing could reach the starting thread: do not start.
    return relay_->HasWindow();
}

void Timer::AfterStop() {
    // Destroying the window drops the calls still queued for it.
    relay_.reset();
}

// Tick arithmetic is unsigned 32-bit, correct across the wrap of the tick count.
void Timer::Run() {
    const DWORD start = ::GetTickCount();
    DWORD last = start;
    while (!IsStopRequested()) {
        const DWORD since_last = ::GetTickCount() - last;
        // Example: 30 ms after the last tick it waits 71 ms, so the next reading is about 101 ms,
        // just past the interval. When the interval has already passed, it does not wait.
        if (since_last <= kTickInterval && WaitForStop(kTickInterval + 1 - since_last)) return;
        const DWORD now = ::GetTickCount();
        if (now - last > kTickInterval) {
            PostTick();
            last = now;
        }
        // Measured up to the last tick, not to now. After posting the time-out once, the thread
        // returns, ending the run.
        if (timeout_wanted_ && last - start >= timeout_) {
            relay_->BeginInvoke(&Timer::DeliverTimeout, this);
            return;
        }
    }
}

void Timer::PostTick() {
    if (!ticks_wanted_ || tick_queued_.exchange(true)) return;
    if (!relay_->BeginInvoke(&Timer::DeliverTick, this)) tick_queued_ = false;
}

void __cdecl Timer::DeliverTick(void* timer) {
    auto* self = static_cast<Timer*>(timer);
    // Cleared before the callback, so the timer thread can queue the next tick while this one
    // runs.
    self->tick_queued_ = false;
    if (self->tick_) self->tick_(self->tick_argument_);
}

void __cdecl Timer::DeliverTimeout(void* timer) {
    auto* self = static_cast<Timer*>(timer);
    if (self->timeout_callback_) self->timeout_callback_(self->timeout_argument_);
}
