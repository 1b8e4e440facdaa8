/*
 * Start runs the derived Run on a thread begun with _beginthreadex. Each stop path sets a flag and
 * a manual-reset event that Run can poll or wait on. The thread handle is closed only after a wait
 * has seen the thread end, and AfterStop follows each ended run, failed start or cancelled start.
 */
#include "threading/thread.h"

#include <process.h>

Thread::Thread() : stop_event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Thread::~Thread() {
    Stop();
}

void Thread::Start() {
    Stop();
    if (!BeforeStart()) {
        AfterStop();
        return;
    }
    stop_ = false;
    if (stop_event_) ::ResetEvent(stop_event_.get());
    unsigned id = 0;
    thread_.reset(reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &Thread::ThreadProc, this, 0, &id)));
    thread_id_ = id;
    if (!thread_) AfterStop();
}

void Thread::Stop() {
    StopWithin(INFINITE);
}

bool Thread::RequestStop() {
    const bool first = !stop_.exchange(true);
    if (stop_event_) ::SetEvent(stop_event_.get());
    return first;
}

bool Thread::StopWithin(DWORD milliseconds) {
    RequestStop();
    // Called on the thread itself, it cannot wait for its own end: it only asks and returns false.
    if (!thread_ || thread_id_ == ::GetCurrentThreadId()) return !thread_;
    if (::WaitForSingleObject(thread_.get(), milliseconds) != WAIT_OBJECT_0) return false;
    thread_.reset();
    thread_id_ = 0;
    AfterStop();
    return true;
}

bool Thread::IsRunning() const {
    return thread_ && ::WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT;
}

// Returns the flag rather than the wait result, so a timed-out wait still reports a stop asked
// meanwhile.
bool Thread::WaitForStop(DWORD milliseconds) const {
    if (stop_event_) {
        ::WaitForSingleObject(stop_event_.get(), milliseconds);
    } else if (!stop_) {
        ::Sleep(milliseconds);
    }
    return stop_;
}

unsigned __stdcall Thread::ThreadProc(void* self) {
    static_cast<Thread*>(self)->Run();
    return 0;
}
