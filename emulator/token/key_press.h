// The token's key: an operation that needs the user's confirmation starts a wait; it ends when
// the user presses the key (the "press key" control), cancels on the token, or the time runs out.
// While it runs, the token answers such operations with status 0x90006100.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace nqx::vtoken {

// NQLComm-style 32-bit statuses (link status << 16 | SW).
inline constexpr uint32_t kStatusOk = 0x90009000;
inline constexpr uint32_t kStatusWaitingForKey = 0x90006100;
inline constexpr uint32_t kStatusCancelledOnToken = 0x64050035;
inline constexpr uint32_t kStatusKeyTimedOut = 0x64050036;

enum class KeyWaitState { kIdle, kWaiting, kConfirmed, kCancelled, kTimedOut };

// What a wait does by itself (tests): nothing (a person or a test presses), confirm or cancel at once.
enum class KeyAutoAnswer { kNone, kConfirm, kCancel };

class KeyPressWait {
public:
    using Clock = std::chrono::steady_clock;

    // Starts a wait (replacing any earlier one). With an automatic answer set, it ends at once.
    void Begin(std::chrono::milliseconds timeout);
    // The state now; a wait past its time-out turns kTimedOut here.
    KeyWaitState Poll();
    // Blocks until the wait ends (or `limit` passes) and returns the state.
    KeyWaitState WaitUntilDone(std::chrono::milliseconds limit);
    // Forgets an ended or abandoned wait (back to kIdle).
    void Reset();
    // The state as a 32-bit status: waiting 0x90006100, confirmed 0x90009000, cancelled
    // 0x64050035, timed out 0x64050036; idle gives `idleStatus`.
    uint32_t StatusNow(uint32_t idleStatus);

    // Controls of the token.
    void PressKey();
    void CancelOnToken();
    void SetAutoAnswer(KeyAutoAnswer answer);

private:
    void EndLocked(KeyWaitState state);

    std::mutex mutex_;
    std::condition_variable changed_;
    KeyWaitState state_ = KeyWaitState::kIdle;
    Clock::time_point deadline_{};
    KeyAutoAnswer auto_ = KeyAutoAnswer::kNone;
};

}  // namespace nqx::vtoken
