// The closing window's wait for a worker's lock: a call that a worker starts after a cancel is
// cancelled too, so the wait ends with it.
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

}  // namespace
