// Class-library threads with thread-message maps, and critical sections.
#include <gtest/gtest.h>

#include <atomic>

#include "afxmt.h"
#include "afxwin.h"

namespace {

constexpr UINT kAdd = WM_APP + 10;
constexpr UINT kReport = WM_APP + 11;

// Adds the wParam of each kAdd and posts the sum back to the reporting thread on kReport.
class SummingThread : public CWinThread {
    // DECLARE_DYNCREATE lets AfxBeginThread construct the thread object from RUNTIME_CLASS.
    DECLARE_DYNCREATE(SummingThread)
public:
    // Counts ExitInstance calls across all instances; the test compares it before and after.
    static std::atomic<int> exits;
    static DWORD reportTo;
    long sum = 0;
    void OnAdd(WPARAM value, LPARAM) { sum += static_cast<long>(value); }
    // Sends the sum as wParam and its own thread id as lParam, so the test can check which thread
    // answered.
    void OnReport(WPARAM, LPARAM) {
        ::PostThreadMessageW(reportTo, kReport, static_cast<WPARAM>(sum), ::GetCurrentThreadId());
    }
    int ExitInstance() override {
        ++exits;
        return CWinThread::ExitInstance();
    }
    DECLARE_MESSAGE_MAP()
};
std::atomic<int> SummingThread::exits{0};
DWORD SummingThread::reportTo = 0;
IMPLEMENT_DYNCREATE(SummingThread, CWinThread)
BEGIN_MESSAGE_MAP(SummingThread, CWinThread)
ON_THREAD_MESSAGE(kAdd, &SummingThread::OnAdd)
ON_THREAD_MESSAGE(kReport, &SummingThread::OnReport)
END_MESSAGE_MAP()

bool WaitForThreadMessage(UINT message, MSG& msg, DWORD timeoutMs) {
    DWORD end = ::GetTickCount() + timeoutMs;
    // Casting the difference to LONG survives the tick count wrapping: end 100 after a wrap, now
    // 4294967290, gives 106.
    while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
        if (::PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) return true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    return false;
}

TEST(WinThread, RunsItsThreadMessageMapUntilQuit) {
    SummingThread::reportTo = ::GetCurrentThreadId();
    int exitsBefore = SummingThread::exits;
    auto* thread = static_cast<SummingThread*>(AfxBeginThread(RUNTIME_CLASS(SummingThread)));
    ASSERT_NE(thread, nullptr);
    // Set before WM_QUIT is posted, so the object outlives the thread: its handle is waited on and
    // its exit code read, then it is deleted here.
    thread->m_bAutoDelete = FALSE;
    DWORD id = thread->m_nThreadID;
    // Posted right after the start: the thread's queue already exists, nothing is lost.
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(thread->PostThreadMessage(kAdd, static_cast<WPARAM>(i), 0));
    ASSERT_TRUE(thread->PostThreadMessage(kReport, 0, 0));
    MSG msg;
    ASSERT_TRUE(WaitForThreadMessage(kReport, msg, 5000));
    // 1 + 2 + ... + 100.
    EXPECT_EQ(msg.wParam, 5050u);
    EXPECT_EQ(static_cast<DWORD>(msg.lParam), id);

    // WM_QUIT's wParam 3 becomes the thread's exit code.
    ASSERT_TRUE(thread->PostThreadMessage(WM_QUIT, 3, 0));
    ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    ::GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(SummingThread::exits, exitsBefore + 1);
    delete thread;
}

UINT __cdecl AddInLoop(LPVOID param);

struct SharedCounter {
    CCriticalSection lock;
    long value = 0;  // plain on purpose: only the lock keeps the increments whole
};

UINT __cdecl AddInLoop(LPVOID param) {
    auto* counter = static_cast<SharedCounter*>(param);
    for (int i = 0; i < 20000; ++i) {
        // Locks on construction and unlocks when destroyed at the end of each pass.
        CSingleLock hold(&counter->lock, TRUE);
        long v = counter->value;
        // Every 256th pass yields while holding the value it read; without the lock, another
        // thread's increments in between would be overwritten.
        if ((i & 0xFF) == 0) ::SwitchToThread();
        counter->value = v + 1;
    }
    return 0;
}

TEST(CriticalSection, KeepsConcurrentIncrementsWhole) {
    SharedCounter counter;
    HANDLE threads[4];
    CWinThread* objects[4];
    for (int i = 0; i < 4; ++i) {
        // Started suspended so auto-delete is off and the handle taken before any thread can
        // finish.
        objects[i] = AfxBeginThread(AddInLoop, &counter, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        ASSERT_NE(objects[i], nullptr);
        objects[i]->m_bAutoDelete = FALSE;
        threads[i] = objects[i]->m_hThread;
    }
    for (auto* t : objects) t->ResumeThread();
    ASSERT_EQ(::WaitForMultipleObjects(4, threads, TRUE, 20000), WAIT_OBJECT_0);
    // 4 threads times 20000 increments.
    EXPECT_EQ(counter.value, 80000);
    for (auto* t : objects) delete t;
}

TEST(CriticalSection, SingleLockReleasesAtScopeEndAndOnUnlock) {
    CCriticalSection section;
    {
        CSingleLock hold(&section, TRUE);
        EXPECT_TRUE(hold.IsLocked());
        hold.Unlock();
        EXPECT_FALSE(hold.IsLocked());
        // Locked again, so the closing brace must release it for the probe below to succeed.
        hold.Lock();
    }
    // Another thread can take it now.
    struct Probe {
        static DWORD WINAPI Take(LPVOID p) {
            // Another thread is needed because a critical section lets its holder enter again;
            // TryEnter returns nonzero only if the section is free.
            return ::TryEnterCriticalSection(&static_cast<CCriticalSection*>(p)->m_sect) ? 1 : 0;
        }
    };
    HANDLE t = ::CreateThread(nullptr, 0, &Probe::Take, &section, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ::WaitForSingleObject(t, 5000);
    DWORD took = 0;
    ::GetExitCodeThread(t, &took);
    ::CloseHandle(t);
    EXPECT_EQ(took, 1u);
}

}  // namespace
