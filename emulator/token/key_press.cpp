/*
 * Keeps the key wait as a small state machine under one mutex. Begin sets kWaiting and a deadline,
 * PressKey and CancelOnToken end only a wait that is still running, and the time-out is applied by
 * Poll or WaitUntilDone when they look, not by a timer. EndLocked is the one place a wait ends,
 * and it wakes any WaitUntilDone caller.
 */
#include "key_press.h"

#include <algorithm>

namespace nqx::vtoken {

void KeyPressWait::Begin(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    state_ = KeyWaitState::kWaiting;
    deadline_ = Clock::now() + timeout;
    // An automatic answer ends the wait before Begin returns, so the first Poll already sees
    // kConfirmed or kCancelled.
    if (auto_ == KeyAutoAnswer::kConfirm) EndLocked(KeyWaitState::kConfirmed);
    if (auto_ == KeyAutoAnswer::kCancel) EndLocked(KeyWaitState::kCancelled);
}

KeyWaitState KeyPressWait::Poll() {
    std::lock_guard lock(mutex_);
    if (state_ == KeyWaitState::kWaiting && Clock::now() >= deadline_) EndLocked(KeyWaitState::kTimedOut);
    return state_;
}

KeyWaitState KeyPressWait::WaitUntilDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Never waits past the deadline: a 60 s limit on a 2 s wait returns after about 2 s, as
    // kTimedOut.
    const auto until = std::min(Clock::now() + limit, deadline_);
    changed_.wait_until(lock, until, [&] { return state_ != KeyWaitState::kWaiting; });
    if (state_ == KeyWaitState::kWaiting && Clock::now() >= deadline_) EndLocked(KeyWaitState::kTimedOut);
    return state_;
}

void KeyPressWait::Reset() {
    std::lock_guard lock(mutex_);
    state_ = KeyWaitState::kIdle;
    changed_.notify_all();
}

uint32_t KeyPressWait::StatusNow(uint32_t idleStatus) {
    switch (Poll()) {
        case KeyWaitState::kWaiting:
            return kStatusWaitingForKey;
        case KeyWaitState::kConfirmed:
            return kStatusOk;
        case KeyWaitState::kCancelled:
            return kStatusCancelledOnToken;
        case KeyWaitState::kTimedOut:
            return kStatusKeyTimedOut;
        case KeyWaitState::kIdle:
            break;
    }
    return idleStatus;
}

void KeyPressWait::PressKey() {
    std::lock_guard lock(mutex_);
    if (state_ == KeyWaitState::kWaiting) EndLocked(KeyWaitState::kConfirmed);
}

void KeyPressWait::CancelOnToken() {
    std::lock_guard lock(mutex_);
    if (state_ == KeyWaitState::kWaiting) EndLocked(KeyWaitState::kCancelled);
}

void KeyPressWait::SetAutoAnswer(KeyAutoAnswer answer) {
    std::lock_guard lock(mutex_);
    auto_ = answer;
}

void KeyPressWait::EndLocked(KeyWaitState state) {
    state_ = state;
    changed_.notify_all();
}

}  // namespace nqx::vtoken
