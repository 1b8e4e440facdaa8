// CWinThread: a thread with a message loop. Thread messages (posted with no window) go through
// the thread's message map (ON_THREAD_MESSAGE); window messages are pre-translated by their
// windows and dispatched. WM_QUIT ends the loop; ExitInstance gives the exit code.
#pragma once

#include <windows.h>

#include "mfc/message_map.h"
#include "mfc/object.h"

class CWnd;

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;
    ~CWinThread() override;

    CWnd* m_pMainWnd = nullptr;
    // A thread object that started its own thread deletes itself when the thread ends.
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    operator HANDLE() const { return m_hThread; }

    // Starts the thread; returns once its message queue exists, so thread messages posted after
    // this call are not lost. CREATE_SUSPENDED is honoured.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    // Resuming a thread made suspended waits, like CreateThread, until its message queue exists.
    DWORD ResumeThread();
    // Waits until the thread's message queue exists: for threads made suspended and resumed
    // together with ::ResumeThread, which then start side by side instead of one after another.
    void WaitStarted() const;
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
        return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
    }

    // A thread that answers FALSE ends at once (after ExitInstance).
    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance();
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Called when the queue is empty; TRUE asks for more idle calls.
    virtual BOOL OnIdle(LONG count);
    virtual void Delete();

protected:
    // One message of the loop: thread messages to the map, window messages to their windows.
    void PumpMessage(MSG& msg);
    int exitCode_ = 0;

private:
    static unsigned __stdcall ThreadEntry(void* self);
    HANDLE started_ = nullptr;
};

using AFX_THREADPROC = UINT(__cdecl*)(LPVOID);

CWinThread* AfxBeginThread(const CRuntimeClass* threadClass, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0,
                           LPSECURITY_ATTRIBUTES security = nullptr);
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD createFlags = 0,
                           LPSECURITY_ATTRIBUTES security = nullptr);
// The class-library thread object of the calling thread (the application object on the main
// thread), or null.
CWinThread* AfxGetThread();
