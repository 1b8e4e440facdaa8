#include "threading/window_tasks.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "threading/job_queue_thread.h"
#include "win/handles.h"
#include "win/message_window.h"

namespace {

constexpr wchar_t kRelayClass[] = L"NqxWindowTasksRelay";
constexpr UINT kWakeMessage = WM_APP + 0x2A1;
std::atomic<bool> relayClassRegistered{false};
// The poster of the task running on this thread, for CurrentTaskWanted.
thread_local const WindowTasks::Poster* runningTask = nullptr;

}  // namespace

// Shared by the window and its workers; the window's thread runs what the workers queue here when
// the relay window is woken.
struct WindowTasks::State : std::enable_shared_from_this<State> {
    LRESULT RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunQueued();
    bool Current(uint64_t generation) const { return alive && generation == this->generation; }

    std::atomic<HWND> relay{nullptr};
    DWORD owner = 0;

    mutable std::mutex mutex;  // guards what follows
    bool alive = true;
    uint64_t generation = 0;
    int running = 0;  // tasks of the current generation not yet returned
    std::deque<std::function<void()>> queue;
};

LRESULT WindowTasks::State::RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kWakeMessage) return ::DefWindowProcW(window, message, wParam, lParam);
    RunQueued();
    return 0;
}

void WindowTasks::State::RunQueued() {
    // A reply may close its window, destroying the WindowTasks: the state stays until the loop ends.
    const std::shared_ptr<State> keep = shared_from_this();
    // One at a time: a reply may drop the rest (DropPending) or start new work.
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex);
            if (queue.empty()) return;
            next = std::move(queue.front());
            queue.pop_front();
        }
        next();
    }
}

namespace {

LRESULT CALLBACK RelayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return nqx::win::RouteToOwner<WindowTasks::State, &WindowTasks::State::RelayProc,
                                  &WindowTasks::State::relay>(window, message, wParam, lParam);
}

}  // namespace

bool WindowTasks::Poster::Post(std::function<void()> closure) const {
    if (!state_ || !closure) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->Current(generation_)) return false;
    state_->queue.push_back(std::move(closure));
    // Under the lock, so the relay cannot be destroyed in between. A wake that finds the queue empty
    // (run by an earlier wake) does nothing; a lost one leaves the closure queued until the next
    // wake or the window's end, never leaked.
    ::PostMessageW(state_->relay.load(), kWakeMessage, 0, 0);
    return true;
}

bool WindowTasks::Poster::Wanted() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->Current(generation_);
}

bool WindowTasks::CurrentTaskWanted() {
    return !runningTask || runningTask->Wanted();
}

WindowTasks::WindowTasks() : state_(std::make_shared<State>()) {}

WindowTasks::WindowTasks(JobQueueThread& sequence)
    : state_(std::make_shared<State>()), sequence_(&sequence) {}

WindowTasks::~WindowTasks() {
    std::deque<std::function<void()>> dropped;
    nqx::win::UniqueWindow relay;
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
    dropped.swap(state_->queue);
    relay.reset(state_->relay.exchange(nullptr));
}

void WindowTasks::DropPending() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(state_->mutex);
    ++state_->generation;
    state_->running = 0;
    dropped.swap(state_->queue);
}

bool WindowTasks::Busy() const {
    std::lock_guard lock(state_->mutex);
    return state_->running > 0;
}

WindowTasks::Poster WindowTasks::MakePoster() {
    BindToThisThread();
    std::lock_guard lock(state_->mutex);
    return Poster(state_, state_->generation);
}

bool WindowTasks::BindToThisThread() {
    const DWORD self = ::GetCurrentThreadId();
    if (!state_->relay.load()) {
        // The first post binds the window's thread: the relay window lives on it.
        nqx::win::RegisterMessageWindowClass(&relayClassRegistered, kRelayClass, &RelayWndProc);
        state_->owner = self;
        state_->relay.store(nqx::win::CreateMessageWindow(kRelayClass, state_.get()));
        return state_->relay.load() != nullptr;
    }
    if (state_->owner != self) std::abort();  // replies would run on a thread the window does not live on
    return true;
}

bool WindowTasks::PostTaskAndReply(std::function<void()> task, std::function<void()> reply) {
    return Start([task = std::move(task), reply = std::move(reply)](const Poster&) mutable -> Reply {
        task();
        task = nullptr;
        return std::move(reply);
    });
}

bool WindowTasks::Start(std::function<Reply(const Poster&)> task) {
    if (!BindToThisThread()) return false;
    Poster poster = MakePoster();
    {
        std::lock_guard lock(state_->mutex);
        ++state_->running;
    }
    auto body = [poster, task = std::move(task)]() mutable {
        // Dropped while it waited for its turn: it never starts.
        if (!poster.Wanted()) {
            task = nullptr;
            return;
        }
        const Poster* outer = runningTask;
        runningTask = &poster;
        Reply reply = task(poster);
        runningTask = outer;
        task = nullptr;
        {
            std::lock_guard lock(poster.state_->mutex);
            if (poster.state_->Current(poster.generation_)) --poster.state_->running;
        }
        if (reply) poster.Post(std::move(reply));
    };
    const bool started = sequence_ ? sequence_->Post(std::move(body)) : RunOnOwnThread(std::move(body));
    if (!started) {
        std::lock_guard lock(state_->mutex);
        if (state_->running > 0) --state_->running;
    }
    return started;
}

bool RunOnOwnThread(std::function<void()> body) {
    if (!body) return false;
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}
