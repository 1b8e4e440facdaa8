/*
 * Tests ThreadHandler, which runs a callback on the thread that created it by way of a
 * message-only window. BeginInvoke from a worker queues the call and returns. Invoke from a worker
 * returns only after the creating thread, pumping messages, has run the callback. Invoke on the
 * creating thread runs the callback at once. Queued calls are dropped when the handler or its
 * window is destroyed.
 */
#include "threading/thread_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "message_pump.h"

namespace {

using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;

// Atomic because the callback writes it on one thread while the test reads it on another.
struct Record {
    std::atomic<int> runs{0};
    std::atomic<DWORD> thread{0};
};

void __cdecl RecordRun(void* argument) {
    auto* record = static_cast<Record*>(argument);
    record->thread = ::GetCurrentThreadId();
    ++record->runs;
}

class ThreadHandlerTest : public ::testing::Test {
protected:
    // Registers the window class once, before any handler in the suite creates its window.
    static void SetUpTestSuite() { ThreadHandler::RegisterWndClass(); }
    Record record_;
};

TEST_F(ThreadHandlerTest, BeginInvokeFromAWorkerRunsLaterOnTheCreatingThread) {
    ThreadHandler handler;
    bool posted = false;
    std::thread worker([&] { posted = handler.BeginInvoke(&RecordRun, &record_); });
    worker.join();
    EXPECT_TRUE(posted);
    // Still 0 because nothing runs until this thread pumps its messages.
    EXPECT_EQ(record_.runs, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return record_.runs == 1; }));
    EXPECT_EQ(record_.thread, ::GetCurrentThreadId());
}

TEST_F(ThreadHandlerTest, InvokeFromAWorkerReturnsOnlyAfterTheCallbackRanOnTheCreatingThread) {
    ThreadHandler handler;
    std::atomic<int> runs_seen_by_worker{-1};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        handler.Invoke(&RecordRun, &record_);
        runs_seen_by_worker = record_.runs.load();
        done = true;
    });
    // The worker's Invoke can only finish while this thread pumps, so the test pumps here before
    // joining the worker.
    const bool returned = PumpMessagesUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(runs_seen_by_worker, 1);
    EXPECT_EQ(record_.thread, ::GetCurrentThreadId());
}

TEST_F(ThreadHandlerTest, InvokeOnTheCreatingThreadRunsAtOnce) {
    ThreadHandler handler;
    handler.Invoke(&RecordRun, &record_);
    EXPECT_EQ(record_.runs, 1);
}

TEST_F(ThreadHandlerTest, NullCallbackIsAnsweredWithZero) {
    ThreadHandler handler;
    const HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kThreadHandlerWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
    // wParam 0 is a null callback, and the window answers it with 0 instead of calling it.
    EXPECT_EQ(::SendMessageW(window, WM_THREADHANDLER_INVOKE, 0, 1), 0);
}

TEST_F(ThreadHandlerTest, CallsStillQueuedWhenItIsDestroyedNeverRun) {
    {
        ThreadHandler handler;
        EXPECT_TRUE(handler.BeginInvoke(&RecordRun, &record_));
    }
    PumpMessagesFor(100);
    EXPECT_EQ(record_.runs, 0);
}

TEST_F(ThreadHandlerTest, AHandlerWhoseWindowIsGoneDropsCalls) {
    ThreadHandler handler;
    ASSERT_TRUE(handler.HasWindow());
    // Destroys the handler's window behind its back by finding it under HWND_MESSAGE by class
    // name.
    ASSERT_TRUE(::DestroyWindow(::FindWindowExW(HWND_MESSAGE, nullptr, kThreadHandlerWindowClass, nullptr)));
    EXPECT_FALSE(handler.HasWindow());
    EXPECT_FALSE(handler.BeginInvoke(&RecordRun, &record_));
    handler.Invoke(&RecordRun, &record_);
    PumpMessagesFor(50);
    EXPECT_EQ(record_.runs, 0);
}

}  // namespace
