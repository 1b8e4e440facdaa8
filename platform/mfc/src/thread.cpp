/*
 * Runs thread objects. CreateThread starts the thread suspended. ThreadEntry records the object in
 * a thread-local pointer, makes the message queue and signals a manual-reset event, then calls
 * InitInstance, then Run or ExitInstance, then frees the temporary window map and calls Delete.
 * ResumeThread waits on that event when its call is the one that wakes the thread, so a caller
 * that has resumed it can post messages at once. Run pumps messages with idle passes between them
 * and ends on WM_QUIT with that message's code. AfxBeginThread makes the object from a runtime
 * class or wraps a function, and StartThread sets the priority before the thread first runs.
 */
#include "mfc/thread.h"

#include <process.h>

#include "mfc/app.h"
#include "mfc/wnd.h"
#include "win/handles.h"

namespace {

// The object whose ThreadEntry is running on this thread; null on threads that ThreadEntry did not
// start.
thread_local CWinThread* t_thread = nullptr;

// The thread object of AfxBeginThread with a function: runs the function instead of a loop.
class CFunctionThread : public CWinThread {
public:
    CFunctionThread(AFX_THREADPROC proc, LPVOID param) : proc_(proc), param_(param) {}
    // Only Run is replaced, so the function runs only when InitInstance answers TRUE, and its
    // return value becomes the thread's exit code.
    int Run() override { return static_cast<int>(proc_(param_)); }

private:
    AFX_THREADPROC proc_;
    LPVOID param_;
};

// The thread is created suspended whatever the flags, so the priority is set before any of its
// code runs; it is resumed unless the caller asked for suspension. On failure the object is
// deleted and null returned, so the caller is left owning nothing.
CWinThread* StartThread(CWinThread* thread, int priority, UINT stackSize, DWORD createFlags,
                        LPSECURITY_ATTRIBUTES security) {
    if (!thread->CreateThread(createFlags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(createFlags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

}  // namespace

CWinThread::~CWinThread() {
    if (m_hThread) ::CloseHandle(m_hThread);
    if (started_) ::CloseHandle(started_);
}

// Refuses a second start on the same object. The event starts unsignalled and is manual-reset, and
// the guard closes it if _beginthreadex fails. The thread is always created suspended, so
// m_hThread and m_nThreadID are stored before its code can run.
BOOL CWinThread::CreateThread(DWORD createFlags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    if (m_hThread) return FALSE;
    nqx::win::UniqueHandle started(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!started) return FALSE;
    // Set before _beginthreadex because the new thread reads started_ as soon as it runs; the
    // guard keeps ownership until release, and started_ is cleared again if the start fails.
    started_ = started.get();
    unsigned id = 0;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(security, stackSize, &CWinThread::ThreadEntry, this,
                                                          createFlags | CREATE_SUSPENDED, &id));
    if (!handle) {
        started_ = nullptr;
        return FALSE;
    }
    m_hThread = handle;
    m_nThreadID = id;
    started_ = started.release();
    // Resuming through the member, not the API, waits for the started event.
    if (!(createFlags & CREATE_SUSPENDED)) ResumeThread();
    return TRUE;
}

// The order matters. t_thread is set first so AfxGetThread works inside InitInstance. The queue is
// made before the event is set, so messages posted once ResumeThread returns are not lost. When
// InitInstance fails, ExitInstance alone supplies the code. Delete may free self, so the code is
// copied out before it.
unsigned __stdcall CWinThread::ThreadEntry(void* param) {
    auto* self = static_cast<CWinThread*>(param);
    t_thread = self;
    MSG msg;
    ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the message queue
    ::SetEvent(self->started_);
    int code = self->InitInstance() ? self->Run() : self->ExitInstance();
    CWnd::DeleteTempMap();
    t_thread = nullptr;
    self->Delete();
    return static_cast<unsigned>(code);
}

// ::ResumeThread returns the previous suspend count, and 1 means this call let the thread run, so
// it waits until ThreadEntry has set the event. Any other count (still suspended, already running,
// or the error value) returns at once.
DWORD CWinThread::ResumeThread() {
    DWORD previous = ::ResumeThread(m_hThread);
    if (previous == 1 && started_) ::WaitForSingleObject(started_, INFINITE);
    return previous;
}

void CWinThread::WaitStarted() const {
    if (started_) ::WaitForSingleObject(started_, INFINITE);
}

int CWinThread::ExitInstance() {
    return exitCode_;
}

// Thread messages, which have no window, go straight to the thread's own handler map and are never
// translated or dispatched; window messages first pass the PreTranslateMessage chain.
void CWinThread::PumpMessage(MSG& msg) {
    if (!msg.hwnd) {
        LRESULT ignored = 0;
        OnWndMsg(msg.message, msg.wParam, msg.lParam, &ignored);
        return;
    }
    if (PreTranslateMessage(&msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

// Before each blocking GetMessage, OnIdle is called with counts 0, 1, 2 and so on while the queue
// stays empty and it keeps answering TRUE; the count restarts after every message. A GetMessage
// result of 0 is WM_QUIT, whose wParam is kept for ExitInstance; -1 is an error and exits with the
// code already stored.
int CWinThread::Run() {
    MSG msg;
    for (;;) {
        LONG idleCount = 0;
        while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idleCount++)) {
        }
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            exitCode_ = static_cast<int>(msg.wParam);
            return ExitInstance();
        }
        if (got == -1) return ExitInstance();
        PumpMessage(msg);
    }
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    return CWnd::WalkPreTranslateTree(msg);
}

// The base idle pass frees the temporary CWnd wrappers and asks for no further idle calls.
BOOL CWinThread::OnIdle(LONG) {
    CWnd::DeleteTempMap();
    return FALSE;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

CWinThread* AfxGetThread() {
    if (t_thread) return t_thread;
    // The process's main thread belongs to the application object.
    CWinApp* app = AfxGetApp();
    // Falls back to the application object only on the thread whose id it recorded.
    return app && app->m_nThreadID == ::GetCurrentThreadId() ? app : nullptr;
}

CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
    // The class must create an object derived from CWinThread; anything else is deleted and null
    // is returned.
    CObject* object = threadClass ? threadClass->CreateObject() : nullptr;
    auto* thread = dynamic_cast<CWinThread*>(object);
    if (!thread) {
        delete object;
        return nullptr;
    }
    return StartThread(thread, priority, stackSize, createFlags, security);
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD createFlags,
                           LPSECURITY_ATTRIBUTES security) {
    return StartThread(new CFunctionThread(proc, param), priority, stackSize, createFlags, security);
}
