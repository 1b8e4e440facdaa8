/*
 * Tests the Thread base class with a subclass whose Run waits on WaitForStop in 5 ms rounds. The
 * tests check that Stop ends Run and waits for it, that Stop after a self-ended run returns
 * promptly even twice, that a second Start stops the first run, and that destruction stops a
 * running thread.
 */
#include "threading/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Runs until stopped, or for a given number of 5 ms rounds; reports its end to `ended` too.
class LoopingThread : public Thread {
public:
    // rounds -1 means no round limit; only a stop ends Run.
    explicit LoopingThread(int rounds = -1, std::atomic<bool>* ended = nullptr)
        : rounds_(rounds), ended_(ended) {}
    // Stopping in the subclass destructor ends Run before the members it uses are destroyed.
    ~LoopingThread() override { Stop(); }

    std::atomic<int> runs{0};
    std::atomic<bool> saw_stop{false};
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};

protected:
    void Run() override {
        ++runs;
        started = true;
        for (int round = 0; rounds_ < 0 || round < rounds_; ++round) {
            if (WaitForStop(5)) {
                saw_stop = true;
                break;
            }
        }
        finished = true;
        if (ended_) *ended_ = true;
    }

private:
    const int rounds_;
    std::atomic<bool>* const ended_;
};

// Waits at most 1000 × 5 ms = 5 s and returns silently on timeout; the assertions that follow
// report the failure.
void WaitFor(const std::atomic<bool>& flag) {
    for (int i = 0; i < 1000 && !flag; ++i) ::Sleep(5);
}

TEST(Thread, StopEndsRunAndWaitsForIt) {
    LoopingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    thread.Start();
    WaitFor(thread.started);
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_TRUE(thread.saw_stop);
    EXPECT_TRUE(thread.finished);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, AThreadThatEndedByItselfIsNotRunningAndStopReturnsAtOnce) {
    LoopingThread thread(2);
    thread.Start();
    WaitFor(thread.finished);
    // finished is set inside Run before the thread has actually ended, so IsRunning is polled for
    // up to 500 ms.
    for (int i = 0; i < 100 && thread.IsRunning(); ++i) ::Sleep(5);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.saw_stop);
    const DWORD before = ::GetTickCount();
    thread.Stop();
    thread.Stop();
    EXPECT_LT(::GetTickCount() - before, 1000u);
}

TEST(Thread, StartingAgainStopsThePreviousRunFirst) {
    LoopingThread thread;
    thread.Start();
    WaitFor(thread.started);
    thread.Start();  // the first run is stopped and waited for
    EXPECT_TRUE(thread.saw_stop);
    // Cleared so that the check after Stop sees the second run's stop rather than the first.
    thread.saw_stop = false;
    EXPECT_TRUE(thread.IsRunning());
    thread.Stop();
    EXPECT_EQ(thread.runs, 2);
    EXPECT_TRUE(thread.saw_stop);
}

TEST(Thread, DestroyingARunningThreadStopsAndWaitsForIt) {
    std::atomic<bool> ended{false};
    {
        LoopingThread thread(-1, &ended);
        thread.Start();
        WaitFor(thread.started);
        EXPECT_FALSE(ended);
    }
    EXPECT_TRUE(ended);
}

}  // namespace
