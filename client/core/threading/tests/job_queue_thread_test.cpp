#include "threading/job_queue_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "message_pump.h"
#include "threading/window_tasks.h"
#include "win/handles.h"

namespace {

using nqx::test::PumpMessagesUntil;

// Tasks of two windows bound to one sequence run one at a time, in the order posted, on the
// sequence's one thread; each window's replies come back on its own thread.
TEST(JobQueueThread, WindowsBoundToOneSequenceRunInPostingOrder) {
    JobQueueThread sequence;
    sequence.Start();
    WindowTasks first(sequence), second(sequence);
    std::mutex lock;
    std::vector<int> ran;
    std::vector<DWORD> threads;
    std::atomic<int> inside{0};
    bool overlapped = false;
    int replies = 0;
    for (int i = 0; i < 6; ++i) {
        WindowTasks& tasks = i % 2 ? second : first;
        ASSERT_TRUE(tasks.PostTaskAndReplyWithResult<int>(
            [&, i] {
                if (++inside > 1) overlapped = true;
                ::Sleep(i == 0 ? 60 : 1);  // the first is slow: the others still wait for it
                {
                    std::lock_guard hold(lock);
                    ran.push_back(i);
                    threads.push_back(::GetCurrentThreadId());
                }
                --inside;
                return i;
            },
            [&](int) {
                EXPECT_FALSE(sequence.RunsTasksOnCurrentThread());
                ++replies;
            }));
    }
    ASSERT_TRUE(PumpMessagesUntil([&] { return replies == 6; }));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(overlapped);
    for (DWORD thread : threads) EXPECT_EQ(thread, threads.front());
    EXPECT_NE(threads.front(), ::GetCurrentThreadId());
    EXPECT_EQ(sequence.Pending(), 0u);
}

// Stop lets the running task end, destroys those not yet run (releasing what they hold) and takes
// no more; a window gone before its reply gets none.
TEST(JobQueueThread, StopDropsWhatHasNotRunAndRefusesMore) {
    auto sequence = std::make_unique<JobQueueThread>();
    EXPECT_FALSE(sequence->Post([] {})) << "not started";
    sequence->Start();
    nqx::win::UniqueHandle entered(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    nqx::win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> firstDone{false}, secondRan{false};
    ASSERT_TRUE(sequence->Post([&] {
        ::SetEvent(entered.get());
        ::WaitForSingleObject(release.get(), 5000);
        firstDone = true;
    }));
    auto held = std::make_shared<int>(1);
    ASSERT_TRUE(sequence->Post([&, held] { secondRan = true; }));
    held.reset();
    ASSERT_EQ(::WaitForSingleObject(entered.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(sequence->Pending(), 2u);
    std::weak_ptr<int> watch;
    {
        auto inner = std::make_shared<int>(2);
        watch = inner;
        ASSERT_TRUE(sequence->Post([inner] {}));
    }
    ::SetEvent(release.get());
    sequence->Stop();
    EXPECT_TRUE(firstDone);
    EXPECT_TRUE(watch.expired()) << "a task not run is destroyed, not kept";
    EXPECT_FALSE(sequence->Post([] {}));

    // A window whose reply would come after it is gone.
    sequence->Start();
    bool replied = false;
    {
        WindowTasks tasks(*sequence);
        ASSERT_TRUE(tasks.PostTaskAndReply([] { ::Sleep(20); }, [&] { replied = true; }));
    }
    sequence.reset();
    nqx::test::PumpMessagesFor(50);
    EXPECT_FALSE(replied);
}

}  // namespace
