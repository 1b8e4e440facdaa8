// Work a window runs off its own thread: each task runs on a worker thread of its own, and its
// reply then runs on the window's thread with the task's result. A reply whose window is gone
// (the WindowTasks destroyed) or whose work was dropped (DropPending) never runs; its closure is
// destroyed instead, so nothing it holds is leaked or touched late.
//
//   WindowTasks m_tasks;                                   // a member of the window
//   m_tasks.PostTaskAndReplyWithResult<int>([] { return SlowCall(); },
//                                           [this](int result) { Show(result); });
//
// Work the window drops (DropPending, or the WindowTasks destroyed) is never started when it has not
// started yet; a task that has started can ask CurrentTaskWanted between its steps and end early
// (a key wait on the token ends the wait).
//
// The tasks are posted from one thread, the window's (the first post binds it); the reply runs from
// that thread's message loop.
//
// Bound to a sequence (a JobQueueThread, such as the token's), the tasks run there one at a time
// behind everything posted to it before, instead of on threads of their own; replies are the same.
//
// A thread that is no task but a window's whole life (a window with its own message loop that runs
// until the process ends) is started with RunOnOwnThread below: no reply, nobody waits for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// Runs body on a new thread of its own, which nobody waits for and which ends with the body; the
// thread's handle is given back at once. What body uses it holds by value or shares. False (and
// body destroyed) when no thread could be started.
bool RunOnOwnThread(std::function<void()> body);

class JobQueueThread;

class WindowTasks {
public:
    struct State;

    // Posts closures to the window's thread from any thread, as long as the work it was made for
    // is not dropped; a task takes one to report progress on the way.
    class Poster {
    public:
        // False (and the closure destroyed) when the window is gone or its work was dropped.
        bool Post(std::function<void()> closure) const;
        // Whether the window still wants the work this poster was made for.
        bool Wanted() const;

    private:
        friend class WindowTasks;
        Poster(std::shared_ptr<State> state, uint64_t generation)
            : state_(std::move(state)), generation_(generation) {}
        std::shared_ptr<State> state_;
        uint64_t generation_;
    };

    WindowTasks();
    // Runs the tasks on the sequence, which outlives this object.
    explicit WindowTasks(JobQueueThread& sequence);
    ~WindowTasks();
    WindowTasks(const WindowTasks&) = delete;
    WindowTasks& operator=(const WindowTasks&) = delete;

    // Runs task on a new worker thread, then reply (may be empty) on the window's thread. False
    // when no thread could be started: then neither runs.
    bool PostTaskAndReply(std::function<void()> task, std::function<void()> reply);

    template <class Result>
    bool PostTaskAndReplyWithResult(std::function<Result()> task, std::function<void(Result)> reply) {
        return Start([task = std::move(task), reply = std::move(reply)](const Poster&) mutable -> Reply {
            Result result = task();
            task = nullptr;  // what the task holds goes on the worker, not later on the window's thread
            if (!reply) return {};
            return [reply = std::move(reply), result = std::move(result)] { reply(result); };
        });
    }

    // Runs task on a new worker thread with a poster for its progress and results.
    bool PostTask(std::function<void(const Poster&)> task) {
        return Start([task = std::move(task)](const Poster& poster) mutable -> Reply {
            task(poster);
            return {};
        });
    }

    // Drops the replies and posts of the work posted so far; later work replies again.
    void DropPending();
    // Whether a task of the work not dropped is still running.
    bool Busy() const;
    // Inside a task (any thread): whether its window still wants it. False once the window dropped
    // the work or went; true outside the tasks of a WindowTasks.
    static bool CurrentTaskWanted();
    // A poster for the current work, for a closure the window's thread posts to itself later, or
    // that a sequence posts back; made on the window's thread, which it binds like a first post.
    Poster MakePoster();

private:
    using Reply = std::function<void()>;
    // The task returns its reply, posted once the task no longer counts as running.
    bool Start(std::function<Reply(const Poster&)> task);
    // Makes the relay on the calling thread at the first use; aborts on any other thread later.
    bool BindToThisThread();
    std::shared_ptr<State> state_;
    JobQueueThread* sequence_ = nullptr;  // null: a thread per task
};
