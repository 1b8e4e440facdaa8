// The window work of operations that run on the token's sequence: popups, the cursor, page
// switches. Handed to the window's thread without waiting; run at once when the operation already
// runs there (one the window waits for); dropped once the window is going.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <utility>

#include "threading/window_tasks.h"

class WindowWork {
public:
    // On the window's thread at its start, before any operation runs; End at its shutdown.
    void Begin() {
        tasks_.DropPending();
        poster_ = tasks_.MakePoster();
        thread_ = ::GetCurrentThreadId();
    }
    void End() { tasks_.DropPending(); }

    void Run(std::function<void()> work) {
        if (::GetCurrentThreadId() == thread_)
            work();
        else if (poster_)
            poster_->Post(std::move(work));
    }

private:
    WindowTasks tasks_;
    std::optional<WindowTasks::Poster> poster_;
    DWORD thread_ = 0;
};
