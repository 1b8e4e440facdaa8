// The closing window's wait for a worker's lock: a call that a worker starts after a cancel is
// cancelled too, so the wait ends with it. The sequences are asked to stop all at once and share
// one time limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "shutdown_wait.h"

namespace {

// A worker's job as the cloud runs it: each call ends only when cancelled while it runs; a cancel
// before a call started does not reach that call.
struct Job {
    CRITICAL_SECTION lock;
    std::atomic<bool> inCall{false};
    std::atomic<int> callsEnded{0};
    HANDLE cancelled = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holding = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

    Job() { ::InitializeCriticalSection(&lock); }
    ~Job() {
        ::DeleteCriticalSection(&lock);
        ::CloseHandle(cancelled);
        ::CloseHandle(holding);
    }
    void Call() {
        ::ResetEvent(cancelled);
        inCall = true;
        ::WaitForSingleObject(cancelled, 20000);
        inCall = false;
        ++callsEnded;
    }
};

Job* g_job = nullptr;
std::atomic<int> g_cancels{0};

void Cancel() {
    ++g_cancels;
    if (g_job->inCall) ::SetEvent(g_job->cancelled);
}

TEST(ShutdownWait, CancelsCallsThatStartWhileItWaits) {
    Job job;
    g_job = &job;
    g_cancels = 0;
    std::thread worker([&job] {
        ::EnterCriticalSection(&job.lock);
        ::SetEvent(job.holding);
        // The closing window's first cancel comes before the job's calls begin.
        while (g_cancels == 0) ::Sleep(1);
        job.Call();
        job.Call();
        ::LeaveCriticalSection(&job.lock);
    });
    ASSERT_EQ(::WaitForSingleObject(job.holding, 5000), WAIT_OBJECT_0);
    Cancel();  // the one cancel before the wait, which reaches no call
    auto waited = std::async(std::launch::async, [&job] { WaitOutCancelling(&job.lock, &Cancel); });
    const bool done = waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(done) << "the wait did not cancel the calls that began after the first cancel";
    worker.join();
    waited.wait();
    EXPECT_EQ(job.callsEnded, 2);
    g_job = nullptr;
}

TEST(ShutdownWait, AFreeLockIsTakenAndLeftWithoutCancelling) {
    Job job;
    g_job = &job;
    g_cancels = 0;
    WaitOutCancelling(&job.lock, &Cancel);
    EXPECT_EQ(g_cancels, 0);
    EXPECT_TRUE(::TryEnterCriticalSection(&job.lock));
    ::LeaveCriticalSection(&job.lock);
    g_job = nullptr;
}

// A sequence with more work queued than the limit allows: it runs one job after another, each
// jobMs long, until it is asked to stop.
class BusySequence {
public:
    explicit BusySequence(DWORD jobMs)
        : ended_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          gone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          worker_([this, jobMs] {
              while (!asked_) ::WaitForSingleObject(gone_, jobMs);
              ::SetEvent(ended_);
          }) {}
    ~BusySequence() {
        asked_ = true;
        ::SetEvent(gone_);  // the test is over: the job in progress ends too
        worker_.join();
        ::CloseHandle(ended_);
        ::CloseHandle(gone_);
    }
    SequenceStop Stop() {
        return {[this] { asked_ = true; },
                [this](DWORD ms) { return ::WaitForSingleObject(ended_, ms) == WAIT_OBJECT_0; }};
    }

private:
    std::atomic<bool> asked_{false};
    HANDLE ended_;
    HANDLE gone_;
    std::thread worker_;
};

// Asked one after the other, each would start its next job while the one before was waited for
// (up to three jobs in a row); asked together, all end with their running job.
TEST(ShutdownWait, SequencesAskedTogetherEndWithinOneLimit) {
    BusySequence a(800), b(800), c(800);
    EXPECT_TRUE(StopSequencesTogether({a.Stop(), b.Stop(), c.Stop()}, {}, nullptr, 2000));
}

// Sequences that do not end, and a lock that stays held: the shutdown gives up after the one
// limit, not after a limit for each of them.
TEST(ShutdownWait, WhatDoesNotEndIsLeftAfterTheOneLimit) {
    BusySequence first(20000), second(20000), third(20000);
    Job job;
    g_job = &job;
    g_cancels = 0;
    std::atomic<bool> release{false};
    std::thread holder([&job, &release] {
        ::EnterCriticalSection(&job.lock);
        ::SetEvent(job.holding);
        while (!release) ::Sleep(5);
        ::LeaveCriticalSection(&job.lock);
    });
    ASSERT_EQ(::WaitForSingleObject(job.holding, 5000), WAIT_OBJECT_0);
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_FALSE(
        StopSequencesTogether({first.Stop(), second.Stop(), third.Stop()}, {&job.lock}, &Cancel, 1000));
    EXPECT_LT(::GetTickCount64() - started, 3000u) << "a limit for each instead of one for all";
    EXPECT_GT(g_cancels, 0) << "the held lock was not cancelled while waited for";
    release = true;
    holder.join();
    g_job = nullptr;
}

}  // namespace
