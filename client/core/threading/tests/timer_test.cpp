#include "threading/timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "message_pump.h"

namespace {

using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;

// What a countdown window would see: when each callback came and on which thread.
struct Countdown {
    DWORD started = ::GetTickCount();
    std::vector<DWORD> ticks;  // milliseconds since `started`
    std::vector<DWORD> timeouts;
    std::vector<DWORD> threads;
};

void __stdcall OnTick(void* argument) {
    auto* countdown = static_cast<Countdown*>(argument);
    countdown->ticks.push_back(::GetTickCount() - countdown->started);
    countdown->threads.push_back(::GetCurrentThreadId());
}

void __stdcall OnTimeout(void* argument) {
    auto* countdown = static_cast<Countdown*>(argument);
    countdown->timeouts.push_back(::GetTickCount() - countdown->started);
    countdown->threads.push_back(::GetCurrentThreadId());
}

void StartCountdown(Timer& timer, Countdown& countdown, bool with_timeout = true) {
    timer.SetTickCallback(&OnTick, &countdown);
    timer.SetTimeoutCallback(with_timeout ? &OnTimeout : nullptr, &countdown);
    countdown.started = ::GetTickCount();
    timer.Start();
}

TEST(Timer, TicksOnTheStartingThreadThenTimesOutOnceAndEnds) {
    Timer timer(1000);
    Countdown countdown;
    StartCountdown(timer, countdown);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !countdown.timeouts.empty(); }, 10000));
    PumpMessagesFor(300);

    // Each tick comes more than 100 ms after the last; the tick at or after 1000 ms, the tenth at
    // most, brings the time-out.
    EXPECT_GE(countdown.ticks.size(), 5u);
    EXPECT_LE(countdown.ticks.size(), 10u);
    ASSERT_EQ(countdown.timeouts.size(), 1u);
    EXPECT_GE(countdown.timeouts[0], 1000u);
    EXPECT_GE(countdown.timeouts[0], countdown.ticks.back());
    for (DWORD thread : countdown.threads) EXPECT_EQ(thread, ::GetCurrentThreadId());
    EXPECT_FALSE(timer.IsRunning());
}

TEST(Timer, StopsPromptlyWhileTheStartingThreadIsBusyAndDropsWhatIsQueued) {
    Timer timer;  // the full three minutes
    Countdown countdown;
    StartCountdown(timer, countdown);
    ::Sleep(350);  // a busy user-interface thread: ticks wait in its queue
    const DWORD before = ::GetTickCount();
    timer.Stop();
    EXPECT_LT(::GetTickCount() - before, 1000u);
    EXPECT_FALSE(timer.IsRunning());
    PumpMessagesFor(300);
    EXPECT_TRUE(countdown.ticks.empty());
    EXPECT_TRUE(countdown.timeouts.empty());
}

TEST(Timer, WithoutATimeoutCallbackItTicksUntilStopped) {
    Timer timer(200);
    Countdown countdown;
    StartCountdown(timer, countdown, /*with_timeout=*/false);
    ASSERT_TRUE(PumpMessagesUntil([&] { return countdown.ticks.size() >= 4; }));
    EXPECT_TRUE(timer.IsRunning());  // well past its 200 ms time-out
    timer.Stop();
    const auto ticks = countdown.ticks.size();
    PumpMessagesFor(300);
    EXPECT_EQ(countdown.ticks.size(), ticks);
}

TEST(Timer, RestartsWithNewCallbacksAfterStop) {
    // Long enough that a loaded machine cannot let the first run time out before it is stopped on
    // its first tick.
    Timer timer(2000);
    Countdown first, second;
    StartCountdown(timer, first);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !first.ticks.empty(); }));
    timer.Stop();
    const auto first_ticks = first.ticks.size();

    StartCountdown(timer, second);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !second.timeouts.empty(); }, 15000));
    EXPECT_EQ(first.ticks.size(), first_ticks);
    EXPECT_TRUE(first.timeouts.empty());
    EXPECT_FALSE(second.ticks.empty());
}

// A tick callback that stops its own timer, as a window closing on a tick would.
struct SelfStopping {
    Timer* timer;
    int ticks = 0;
};

void __stdcall StopOnTick(void* argument) {
    auto* self = static_cast<SelfStopping*>(argument);
    ++self->ticks;
    self->timer->Stop();
}

TEST(Timer, ACallbackMayStopItsTimer) {
    Timer timer;
    SelfStopping self{&timer};
    timer.SetTickCallback(&StopOnTick, &self);
    timer.Start();
    ASSERT_TRUE(PumpMessagesUntil([&] { return self.ticks > 0; }));
    PumpMessagesFor(300);
    EXPECT_EQ(self.ticks, 1);
    EXPECT_FALSE(timer.IsRunning());
}

}  // namespace
