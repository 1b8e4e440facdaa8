/*
 * Tests CDispatcher: calls queued with BeginInvoke run later, in queue order, on the thread that
 * created the dispatcher, once that thread pumps messages. Calls are dropped when the dispatcher,
 * its window or its window class is gone. The fixture registers the dispatcher window class once
 * for the whole suite. Each test records callback runs, with their tag and thread, in a RunLog.
 */
#include "notify/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "message_pump.h"

namespace {

using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;

// One callback run: which tag, on which thread.
struct CallbackRun {
    int tag;
    DWORD thread;
};

// Callbacks may append from any thread that runs them, so the vector is touched under the lock,
// and Size takes it too.
struct RunLog {
    std::mutex lock;
    std::vector<CallbackRun> runs;
    std::size_t Size() {
        std::lock_guard guard(lock);
        return runs.size();
    }
};

struct Tagged {
    RunLog* log;
    int tag;
};

// Has the plain callback shape passed to BeginInvoke. The argument is a Tagged whose log and tag
// say where and what to record.
void __cdecl RecordRun(void* argument) {
    auto* tagged = static_cast<Tagged*>(argument);
    std::lock_guard guard(tagged->log->lock);
    tagged->log->runs.push_back({tagged->tag, ::GetCurrentThreadId()});
}

// Only this process's: other test programs on the same desktop make dispatcher windows too.
HWND FindDispatcherWindow() {
    HWND window = nullptr;
    // With HWND_MESSAGE only message-only windows are searched, and passing the last match as the
    // child-after handle resumes the search past it until null comes back.
    while ((window = ::FindWindowExW(HWND_MESSAGE, window, kDispatcherWindowClass, nullptr)) != nullptr) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId()) return window;
    }
    return nullptr;
}

class Dispatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CDispatcher::RegisterWndClass(kDispatcherWindowClass, &CDispatcher::s_WndProc);
    }
    RunLog log_;
};

TEST_F(Dispatcher, CallsFromItsOwnThreadRunInOrderOnceBackInTheMessageLoop) {
    CDispatcher dispatcher;
    Tagged first{&log_, 1}, second{&log_, 2};
    dispatcher.BeginInvoke(&RecordRun, &first);
    dispatcher.BeginInvoke(&RecordRun, &second);
    // BeginInvoke only queues, so nothing has run before this thread pumps messages.
    EXPECT_EQ(log_.Size(), 0u);

    ASSERT_TRUE(PumpMessagesUntil([&] { return log_.Size() == 2; }));
    EXPECT_EQ(log_.runs[0].tag, 1);
    EXPECT_EQ(log_.runs[1].tag, 2);
    EXPECT_EQ(log_.runs[0].thread, ::GetCurrentThreadId());
}

TEST_F(Dispatcher, CallsFromOtherThreadsRunOnTheCreatingThread) {
    CDispatcher dispatcher;
    std::vector<Tagged> tags;
    for (int i = 0; i < 3; ++i) tags.push_back({&log_, i});
    std::vector<std::thread> workers;
    // Each worker queues one call with a pointer into tags, which stays valid because the vector
    // is fully built before any worker starts.
    for (auto& tag : tags) workers.emplace_back([&] { dispatcher.BeginInvoke(&RecordRun, &tag); });
    for (auto& worker : workers) worker.join();

    ASSERT_TRUE(PumpMessagesUntil([&] { return log_.Size() == 3; }));
    for (const CallbackRun& run : log_.runs) EXPECT_EQ(run.thread, ::GetCurrentThreadId());
}

TEST_F(Dispatcher, ADispatcherMadeOnAWorkerRunsCallsThere) {
    std::atomic<CDispatcher*> worker_dispatcher{nullptr};
    std::atomic<bool> stop{false};
    DWORD worker_id = 0;
    std::thread worker([&] {
        worker_id = ::GetCurrentThreadId();
        CDispatcher dispatcher;
        worker_dispatcher = &dispatcher;
        // The worker pumps its own message queue so that the call posted to its dispatcher can run
        // there; stop ends the loop once the main thread has seen the run.
        PumpMessagesUntil([&] { return stop.load(); }, 10000);
        worker_dispatcher = nullptr;
    });
    while (!worker_dispatcher) std::this_thread::yield();
    Tagged tag{&log_, 7};
    worker_dispatcher.load()->BeginInvoke(&RecordRun, &tag);
    // Stop is set before the assertion, so the worker always leaves its loop and join returns even
    // when the call never ran.
    const bool ran = PumpMessagesUntil([&] { return log_.Size() == 1; });
    stop = true;
    worker.join();
    ASSERT_TRUE(ran);
    EXPECT_EQ(log_.runs[0].thread, worker_id);
}

TEST_F(Dispatcher, CallsStillQueuedWhenItIsDestroyedNeverRun) {
    Tagged tag{&log_, 1};
    {
        CDispatcher dispatcher;
        // The dispatcher is destroyed before any pump, so the queued call goes with it.
        dispatcher.BeginInvoke(&RecordRun, &tag);
    }
    PumpMessagesFor(100);
    EXPECT_EQ(log_.Size(), 0u);
}

TEST_F(Dispatcher, WindowBelongsToItsThreadAndAnswersANullCallbackWithZero) {
    CDispatcher dispatcher;
    const HWND window = FindDispatcherWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(::GetWindowThreadProcessId(window, nullptr), ::GetCurrentThreadId());
    // wParam 0 is a null callback, and the window procedure is expected to answer it with 0
    // instead of calling anything.
    EXPECT_EQ(::SendMessageW(window, WM_DISPATCHER_INVOKE, 0, 12345), 0);
}

TEST_F(Dispatcher, AfterItsWindowWasDestroyedElsewhereCallsAreDropped) {
    CDispatcher dispatcher;
    ASSERT_TRUE(::DestroyWindow(FindDispatcherWindow()));
    Tagged tag{&log_, 1};
    dispatcher.BeginInvoke(&RecordRun, &tag);
    PumpMessagesFor(100);
    EXPECT_EQ(log_.Size(), 0u);
}

TEST_F(Dispatcher, LaterRegistrationsDoNothing) {
    // RegisterWndClass already ran in SetUpTestSuite, so this second call registers nothing under
    // the new name, while the first class stays registered.
    CDispatcher::RegisterWndClass(L"NqxSomeOtherDispatcherClass", &::DefWindowProcW);
    WNDCLASSW found{};
    EXPECT_FALSE(::GetClassInfoW(::GetModuleHandleW(nullptr), L"NqxSomeOtherDispatcherClass", &found));
    EXPECT_TRUE(::GetClassInfoW(::GetModuleHandleW(nullptr), kDispatcherWindowClass, &found));
}

TEST_F(Dispatcher, WithoutItsWindowClassItHasNoWindowAndDropsCalls) {
    // Without the class, CDispatcher cannot create its window, so this dispatcher has none.
    ASSERT_TRUE(::UnregisterClassW(kDispatcherWindowClass, nullptr));
    {
        CDispatcher dispatcher;
        EXPECT_EQ(FindDispatcherWindow(), nullptr);
        Tagged tag{&log_, 1};
        dispatcher.BeginInvoke(&RecordRun, &tag);
        PumpMessagesFor(100);
    }
    EXPECT_EQ(log_.Size(), 0u);
    // Put the class back for the other tests; the library registers only once per process.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &CDispatcher::s_WndProc;
    window_class.lpszClassName = kDispatcherWindowClass;
    // RegisterClassW is called directly because a second RegisterWndClass would do nothing; if
    // this failed, later tests would find no dispatcher window.
    ASSERT_NE(::RegisterClassW(&window_class), 0);
}

}  // namespace
