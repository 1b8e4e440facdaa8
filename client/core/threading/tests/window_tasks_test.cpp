#include "threading/window_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "message_pump.h"
#include "win/handles.h"

namespace {

using nqx::test::PumpMessagesFor;
using nqx::test::PumpMessagesUntil;

nqx::win::UniqueHandle NewEvent() {
    return nqx::win::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// The task runs on a worker; its result comes back to the window's thread, and only from its loop.
TEST(WindowTasks, ReplyRunsOnTheWindowsThreadWithTheResult) {
    WindowTasks tasks;
    std::atomic<DWORD> taskThread{0};
    DWORD replyThread = 0;
    int replied = 0;
    ASSERT_TRUE(tasks.PostTaskAndReplyWithResult<int>(
        [&] {
            taskThread = ::GetCurrentThreadId();
            return 42;
        },
        [&](int result) {
            replyThread = ::GetCurrentThreadId();
            replied = result;
        }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return replied != 0; }));
    EXPECT_EQ(replied, 42);
    EXPECT_EQ(replyThread, ::GetCurrentThreadId());
    EXPECT_NE(taskThread.load(), ::GetCurrentThreadId());
    EXPECT_FALSE(tasks.Busy());
}

// A task's progress posts arrive in order, before its reply.
TEST(WindowTasks, PostsArriveInOrderBeforeTheReply) {
    WindowTasks tasks;
    std::vector<int> seen;
    auto done = std::make_shared<bool>(false);
    ASSERT_TRUE(tasks.PostTask([&seen, done](const WindowTasks::Poster& poster) {
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(poster.Post([&seen, i] { seen.push_back(i); }));
        poster.Post([done] { *done = true; });
    }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return *done; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// A poster made on the window's thread before any task (for work another thread posts back, such as
// a sequence's) delivers there; once the work is dropped, it posts nothing.
TEST(WindowTasks, PosterMadeBeforeAnyTaskDeliversToItsThread) {
    WindowTasks tasks;
    const WindowTasks::Poster poster = tasks.MakePoster();
    std::atomic<bool> posted{false};
    DWORD ranOn = 0;
    std::thread([&] { posted = poster.Post([&] { ranOn = ::GetCurrentThreadId(); }); }).join();
    EXPECT_TRUE(posted);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, ::GetCurrentThreadId());
    tasks.DropPending();
    EXPECT_FALSE(poster.Post([] {}));
}

// The window goes while its task still blocks: the reply never runs, and its closure (with what it
// holds) is destroyed rather than leaked.
TEST(WindowTasks, WindowGoneBeforeTheReplyDropsIt) {
    auto held = std::make_shared<int>(7);
    const auto release = NewEvent();
    bool replied = false;
    {
        WindowTasks tasks;
        ASSERT_TRUE(tasks.PostTaskAndReplyWithResult<int>(
            [&] {
                ::WaitForSingleObject(release.get(), INFINITE);
                return 1;
            },
            [&replied, held](int) { replied = true; }));
        EXPECT_TRUE(tasks.Busy());
    }
    ::SetEvent(release.get());
    ASSERT_TRUE(PumpMessagesUntil([&] { return held.use_count() == 1; }));
    PumpMessagesFor(100);
    EXPECT_FALSE(replied);
}

// A reply that closes its window (destroying the WindowTasks) drops the replies queued behind it.
TEST(WindowTasks, ReplyThatClosesTheWindowDropsTheRest) {
    auto tasks = std::make_unique<WindowTasks>();
    const auto release = NewEvent();
    std::atomic<int> finished{0};
    int replies = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tasks->PostTaskAndReply(
            [&] {
                ::WaitForSingleObject(release.get(), INFINITE);
                ++finished;
            },
            [&] {
                ++replies;
                tasks.reset();
            }));
    }
    ::SetEvent(release.get());
    // Both replies are queued before the loop runs them.
    while (finished < 2) ::Sleep(10);
    ::Sleep(100);
    PumpMessagesFor(200);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(tasks, nullptr);
}

// A new submission drops the reply of the one still running; the new one replies.
TEST(WindowTasks, DropPendingDropsOnlyEarlierWork) {
    WindowTasks tasks;
    const auto release = NewEvent();
    int replies = 0;
    int last = 0;
    ASSERT_TRUE(tasks.PostTaskAndReplyWithResult<int>(
        [&] {
            ::WaitForSingleObject(release.get(), INFINITE);
            return 1;
        },
        [&](int result) {
            ++replies;
            last = result;
        }));
    tasks.DropPending();
    EXPECT_FALSE(tasks.Busy()) << "the dropped task no longer counts";
    ASSERT_TRUE(tasks.PostTaskAndReplyWithResult<int>([] { return 2; },
                                                      [&](int result) {
                                                          ++replies;
                                                          last = result;
                                                      }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return replies == 1; }));
    ::SetEvent(release.get());
    PumpMessagesFor(300);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(last, 2);
}

// Every worker's thread handle is given back: after many tasks the process holds no more handles
// than before (threads end a little after their replies, hence the wait).
TEST(WindowTasks, LeavesNoThreadHandlesBehind) {
    WindowTasks tasks;
    ASSERT_TRUE(tasks.PostTaskAndReply([] {}, [] {}));  // the relay window and the runtime settle first
    ASSERT_TRUE(PumpMessagesUntil([&] { return !tasks.Busy(); }));
    PumpMessagesFor(200);
    DWORD before = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
    constexpr int kTasks = 64;
    int replies = 0;
    for (int i = 0; i < kTasks; ++i) ASSERT_TRUE(tasks.PostTaskAndReply([] {}, [&] { ++replies; }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return replies == kTasks; }));
    DWORD after = 0;
    EXPECT_TRUE(PumpMessagesUntil([&] {
        ::GetProcessHandleCount(::GetCurrentProcess(), &after);
        return after <= before;
    })) << before
        << " handles before, " << after << " after";
}

// A thread of its own (a window's whole life, nobody waits for it) runs its body off the caller's
// thread and gives back what the body holds once it ends; an empty body starts nothing.
TEST(RunOnOwnThread, RunsOffTheCallersThreadAndReleasesWhatItHolds) {
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    const auto release = NewEvent();
    std::atomic<DWORD> bodyThread{0};
    ASSERT_TRUE(RunOnOwnThread([held = std::move(held), &bodyThread, event = release.get()] {
        bodyThread = ::GetCurrentThreadId();
        ::WaitForSingleObject(event, 10000);
    }));
    ASSERT_TRUE(PumpMessagesUntil([&] { return bodyThread != 0; }));
    EXPECT_NE(bodyThread.load(), ::GetCurrentThreadId());
    EXPECT_FALSE(watch.expired()) << "released while the body still runs";
    ::SetEvent(release.get());
    EXPECT_TRUE(PumpMessagesUntil([&] { return watch.expired(); }));

    EXPECT_FALSE(RunOnOwnThread({}));
}

}  // namespace
