// The list behind every subject and broadcaster of the library: listeners in the order they joined,
// guarded by a lock, with the calls in progress tracked so that a listener that has left is never
// called again once RemoveFirst has returned, even while other threads are notifying.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/unique_resource.h"
#include "widgets_export.h"

namespace nqx::widgets {

class NQLWIDGETS_API ListenerList {
public:
    ListenerList();
    ~ListenerList();
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    void Append(void* listener);
    // Appends unless the listener is listed already or the list holds `capacity` entries.
    bool AppendUnique(void* listener, std::size_t capacity);
    // Removes the first entry of the listener; false when it had none. Once the listener has no entry
    // left, waits until its calls in progress on other threads have returned. A call in progress on
    // this thread (a listener leaving from inside its own callback) is not waited for.
    bool RemoveFirst(void* listener);

    std::vector<void*> Snapshot() const;
    // The entry at `index`, or null past the end.
    void* At(std::size_t index) const;
    std::size_t Count() const;

    // Marks a call to the listener as in progress when it is still listed. Each successful
    // BeginCall is followed by one EndCall on the same thread.
    bool BeginCall(void* listener);
    void EndCall(void* listener);

private:
    struct Call {
        void* listener;
        DWORD thread;
    };
    bool IsListedLocked(void* listener) const;
    bool IsCalledElsewhereLocked(void* listener, DWORD this_thread) const;

    mutable std::mutex lock_;
    std::condition_variable call_ended_;
    std::vector<void*> listeners_;
    std::vector<Call> calls_;
};

// Runs `call` unless the listener has left the list; the listener cannot leave while it runs
// (RemoveFirst on another thread waits for it). Returns whether it ran.
template <typename F>
bool CallIfListed(ListenerList& list, void* listener, F&& call) {
    if (!list.BeginCall(listener)) return false;
    ScopeExit end_call([&] { list.EndCall(listener); });
    call();
    return true;
}

}  // namespace nqx::widgets
