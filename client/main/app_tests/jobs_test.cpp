// Job records on the token's sequence: replies, statuses, and the token handle kept open while a
// job uses it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client_globals.h"
#include "job_queue.h"
#include "message_pump.h"
#include "threading/job_queue_thread.h"
#include "win/handles.h"
#include "testsupport/virtual_tokens.h"
#include "token_jobs.h"
#include "token_use.h"

namespace {

using nqx::test::PumpMessagesUntil;

void* OpenFirstToken() {
    tagVXDEVICE_LIST list;
    uint32_t count = 0;
    if (EnumVXDevices(&list, &count) != 0 || count == 0) return NQLCOMM_NO_DEVICE;
    return OpenVXDevice(list.devices[0].szDevicePath, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr);
}

// A message-only window that keeps the last reply.
class ReplyWindow {
public:
    ReplyWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"client_jobs_test_reply";
        ::RegisterClassW(&wc);
        window_ = ::CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ReplyWindow() { ::DestroyWindow(window_); }
    HWND handle() const { return window_; }
    UINT message = 0;
    std::unique_ptr<tagDOWNLOAD_MSG> job;
    LPARAM status = 0;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ReplyWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message >= WM_USER && message != WM_DEVICE_PROGRESS) {
            self->message = message;
            self->job = TakeJob(wParam);
            self->status = lParam;
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

class Jobs : public ::testing::Test {
protected:
    void TearDown() override {
        StopWorker();
        token_.SetHandle(NQLCOMM_NO_DEVICE);  // each test closes what it opened
        DeleteQueuedJobs();
    }
    // Ends the token's sequence once the job running is done; true when it ended.
    bool StopWorker() { return token_.StopRunner(5000); }
    // Queues the job for the token open as `device`.
    bool Queue(UINT message, std::unique_ptr<tagDOWNLOAD_MSG> job, void* device) {
        token_.SetHandle(device);
        return QueueTokenJob(token_, message, std::move(job));
    }
    bool Run(UINT message, std::unique_ptr<tagDOWNLOAD_MSG> job, void* device) {
        reply_.message = 0;
        if (!Queue(message, std::move(job), device)) return false;
        return PumpMessagesUntil([&] { return reply_.message != 0; });
    }
    // Adds the item "mailbox" (account alice, category work) through the add job.
    bool AddItem(void* device) {
        auto add = NewJob(reply_.handle());
        CopyField(add->szTitle, L"mailbox");
        CopyField(add->szAccount, L"alice");
        CopyField(add->szCatalog, L"work");
        return Run(WM_JOB_ADD_BOOK, std::move(add), device);
    }
    DeviceContext token_;
    ReplyWindow reply_;
};

TEST_F(Jobs, EnumerationWithoutTokenAnswersNoDeviceAndLeavesItemsAlone) {
    auto job = NewJob(reply_.handle());
    int marker = 0;
    job->pItems = &marker;
    ASSERT_TRUE(Run(WM_JOB_ENUM_BOOK, std::move(job), NQLCOMM_NO_DEVICE));
    EXPECT_EQ(reply_.message, WM_JOB_ENUM_BOOK);
    EXPECT_EQ(static_cast<uint32_t>(reply_.status), kJobStatusNoDevice);
    ASSERT_NE(reply_.job, nullptr);  // the record was queued and is taken back exactly once
    EXPECT_EQ(reply_.job->pItems, &marker);
    EXPECT_EQ(g_JobQueue.GetCount(), 0);
    EXPECT_EQ(TakeJob(reinterpret_cast<WPARAM>(reply_.job.get())), nullptr);
}

// A job whose answer has no window to go to is not queued: posted to no window, the answer would
// land in the worker's own queue and run there as the same job again.
TEST_F(Jobs, JobWithoutAWindowToAnswerIsRefused) {
    HWND closed = nullptr;
    {
        ReplyWindow gone;
        closed = gone.handle();
    }
    for (HWND reply : {static_cast<HWND>(nullptr), closed}) {
        EXPECT_FALSE(Queue(WM_JOB_ENUM_BOOK, NewJob(reply), NQLCOMM_NO_DEVICE));
        EXPECT_EQ(g_JobQueue.GetCount(), 0);
    }
    // The worker is still free for a job that has one.
    ASSERT_TRUE(Run(WM_JOB_ENUM_BOOK, NewJob(reply_.handle()), NQLCOMM_NO_DEVICE));
    EXPECT_EQ(static_cast<uint32_t>(reply_.status), kJobStatusNoDevice);
}

// Records whose reply window closed before the answer stay queued to the shutdown: what NQLComm gave
// them goes back to it then, and only that (a restore's blob is its poster's, gone with it).
std::vector<void*> g_released;
void RecordRelease(void* buffer) {
    g_released.push_back(buffer);
}

TEST_F(Jobs, RecordsLeftWithoutAReplyGiveBackOnlyWhatNQLCommHandedThem) {
    unsigned char blob = 0, poster = 0;
    tagSECURITYBOOK_ITEM items[1] = {};
    {
        ReplyWindow gone;
        struct Case {
            UINT job;
            unsigned char* data;
            void* items;
        } cases[] = {
            {WM_JOB_BACKUP, &blob, nullptr},    {WM_JOB_ENUM_BOOK, nullptr, items},
            {WM_JOB_ENUM_NOTE, nullptr, items}, {WM_JOB_RESTORE, &poster, nullptr},
            {WM_JOB_SHOW_ITEM, nullptr, items},
        };
        for (const Case& c : cases) {
            auto job = NewJob(gone.handle());
            job->pData = c.data;
            job->pItems = c.items;
            // Without a token the worker calls nothing that would touch the fields.
            ASSERT_TRUE(Queue(c.job, std::move(job), NQLCOMM_NO_DEVICE));
        }
    }  // closed before any reply is handled
    ASSERT_TRUE(StopWorker());
    EXPECT_EQ(g_JobQueue.GetCount(), 5);
    g_released.clear();
    DeleteQueuedJobs(&RecordRelease);
    EXPECT_EQ(g_released, (std::vector<void*>{&blob, items, items}));
    EXPECT_EQ(g_JobQueue.GetCount(), 0);
}

// The same with a real answer: an enumeration's items left in a record are NQLComm's to free.
TEST_F(Jobs, EnumerationAnsweredToAClosedWindowIsFreedAtShutdown) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(nqx::vtoken::test::kSecondGen);
    void* device = OpenFirstToken();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);
    ASSERT_TRUE(AddItem(device));
    ASSERT_EQ(static_cast<uint32_t>(reply_.status), TOKEN_STATUS_OK);
    // The sequence is held until the window has closed: the answer finds it gone.
    const nqx::win::UniqueHandle hold(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(token_.Runner().Post([event = hold.get()] { ::WaitForSingleObject(event, 5000); }));
    {
        ReplyWindow gone;
        ASSERT_TRUE(Queue(WM_JOB_ENUM_BOOK, NewJob(gone.handle()), device));
    }
    ::SetEvent(hold.get());
    // A stop drops work that has not started: the enumeration runs to its end first.
    ASSERT_TRUE(PumpMessagesUntil([&] { return token_.Runner().Pending() == 0; }));
    ASSERT_TRUE(StopWorker());
    ASSERT_EQ(g_JobQueue.GetCount(), 1);
    const tagDOWNLOAD_MSG* left = g_JobQueue.GetHead();
    ASSERT_EQ(left->nItemCount, 1u);
    ASSERT_NE(left->pItems, nullptr);
    void* const items = left->pItems;
    g_released.clear();
    DeleteQueuedJobs([](void* buffer) {
        RecordRelease(buffer);
        FreeDLLMemory(buffer);
    });
    EXPECT_EQ(g_released, std::vector<void*>{items});
    CloseVXDevice(device);
}

TEST_F(Jobs, TokenJobsReachTheTokenAndAnswerItsStatus) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(nqx::vtoken::test::kSecondGen);
    void* device = OpenFirstToken();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);

    // The token's own answer comes back unchanged: here, that it holds no notes.
    ASSERT_TRUE(Run(WM_JOB_ENUM_NOTE, NewJob(reply_.handle()), device));
    EXPECT_EQ(static_cast<uint32_t>(reply_.status), 0x64056803u);
    EXPECT_EQ(reply_.job->nItemCount, 0u);
    EXPECT_EQ(reply_.job->pItems, nullptr);

    // This token takes an item at once; its deletion waits for the key press on the token: the job
    // answers that, not success.
    ASSERT_TRUE(AddItem(device));
    EXPECT_EQ(static_cast<uint32_t>(reply_.status), TOKEN_STATUS_OK);
    auto remove = NewJob(reply_.handle());
    CopyField(remove->szTitle, L"mailbox");
    ASSERT_TRUE(Run(WM_JOB_DELETE_ITEM, std::move(remove), device));
    EXPECT_EQ(static_cast<uint32_t>(reply_.status), TOKEN_STATUS_WAIT_KEY);
    dev_exitExclusiveMode(device);

    // A record whose fields overflow is cut at its size, terminator included.
    auto job = NewJob(reply_.handle());
    CopyField(job->szTitle, L"0123456789abcdefghij");
    EXPECT_EQ(std::wstring(job->szTitle), L"0123456789abcd");
    CloseVXDevice(device);
}

// A job's answer that holds something (the firmware list) and finds its window gone is released by
// the sequence, which is the last to hold it; one that reaches its window is the window's.
TEST_F(Jobs, AnswerWithoutItsWindowIsReleasedByTheSequence) {
    static std::vector<LPARAM> dropped;
    dropped.clear();
    JobQueueThread sequence;
    sequence.Start();
    auto queue = [&sequence](HWND reply, LPARAM answer) {
        return QueueJob(
            &sequence, WM_JOB_FIRMWARE_LIST, NewJob(reply), [answer](tagDOWNLOAD_MSG&) { return answer; },
            [](LPARAM a) { dropped.push_back(a); });
    };
    nqx::win::UniqueHandle hold(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(sequence.Post([event = hold.get()] { ::WaitForSingleObject(event, 5000); }));
    {
        ReplyWindow gone;
        ASSERT_TRUE(queue(gone.handle(), 0x1234));
    }  // closed while the sequence is held, before the job runs
    ::SetEvent(hold.get());
    reply_.message = 0;
    ASSERT_TRUE(queue(reply_.handle(), 0x5678));
    ASSERT_TRUE(PumpMessagesUntil([&] { return reply_.message != 0; }));
    EXPECT_EQ(reply_.status, 0x5678);
    EXPECT_EQ(dropped, std::vector<LPARAM>{0x1234});
    sequence.Stop();
    EXPECT_EQ(g_JobQueue.GetCount(), 1) << "the record without reply waits for the shutdown";
}

TEST(TokenUse, CloseWaitsForTheJobThatUsesTheHandle) {
    nqx::vtoken::test::VirtualTokens tokens{nqx::vtoken::test::kClientTokens};
    tokens.Add(nqx::vtoken::test::kSecondGen);
    void* device = OpenFirstToken();
    ASSERT_NE(device, NQLCOMM_NO_DEVICE);

    TokenUse use;
    std::atomic<bool> holding{false}, released{false};
    std::atomic<uint32_t> statusInJob{0};
    std::thread job([&] {
        TokenUse::Hold hold(use);
        holding = true;
        ::Sleep(300);
        statusInJob = dev_getDeviceStatus(device, nullptr, nullptr, nullptr);
        released = true;
    });
    while (!holding) ::Sleep(1);
    use.Close(&device);
    EXPECT_TRUE(released);  // Close returned only after the job let go
    EXPECT_EQ(statusInJob.load(), TOKEN_STATUS_OK);
    EXPECT_EQ(device, NQLCOMM_NO_DEVICE);
    job.join();
}

}  // namespace
