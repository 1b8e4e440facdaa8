/*
 * A mutex-guarded list of listeners, plus a record of calls in progress keyed by listener and
 * thread. Notifiers bracket each call with BeginCall and EndCall, as CallIfListed does.
 * RemoveFirst takes out one entry and, when none is left, blocks on call_ended_ until no other
 * thread has an open call to that listener. EndCall drops its record and wakes every waiter, and
 * each waiter rechecks its own listener.
 */
#include "notify/listener_list.h"

#include <algorithm>

namespace nqx::widgets {

ListenerList::ListenerList() = default;
ListenerList::~ListenerList() = default;

void ListenerList::Append(void* listener) {
    std::lock_guard guard(lock_);
    listeners_.push_back(listener);
}

bool ListenerList::AppendUnique(void* listener, std::size_t capacity) {
    std::lock_guard guard(lock_);
    // Example: with capacity 4 and four entries, even a new listener is refused; a listener
    // already listed is refused at any size.
    if (listeners_.size() >= capacity || IsListedLocked(listener)) return false;
    listeners_.push_back(listener);
    return true;
}

bool ListenerList::RemoveFirst(void* listener) {
    std::unique_lock guard(lock_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end()) return false;
    listeners_.erase(found);
    // Another entry for the same listener keeps it listed and callable, so there is nothing to
    // wait for.
    if (IsListedLocked(listener)) return true;
    const DWORD this_thread = ::GetCurrentThreadId();
    // The wait releases the lock while blocked, so EndCall on other threads can run, and the
    // predicate is rechecked after every wake. Records from this thread are ignored, or a listener
    // removing itself inside its own callback would wait forever.
    call_ended_.wait(guard, [&] { return !IsCalledElsewhereLocked(listener, this_thread); });
    return true;
}

std::vector<void*> ListenerList::Snapshot() const {
    std::lock_guard guard(lock_);
    // Returns a copy, so callers iterate without the lock; a listener in it may have left by the
    // time it is reached, which BeginCall detects.
    return listeners_;
}

void* ListenerList::At(std::size_t index) const {
    std::lock_guard guard(lock_);
    return index < listeners_.size() ? listeners_[index] : nullptr;
}

std::size_t ListenerList::Count() const {
    std::lock_guard guard(lock_);
    return listeners_.size();
}

bool ListenerList::BeginCall(void* listener) {
    std::lock_guard guard(lock_);
    if (!IsListedLocked(listener)) return false;
    // A nested call to the same listener on one thread adds a second record.
    calls_.push_back({listener, ::GetCurrentThreadId()});
    return true;
}

void ListenerList::EndCall(void* listener) {
    {
        std::lock_guard guard(lock_);
        const DWORD this_thread = ::GetCurrentThreadId();
        const auto found = std::find_if(calls_.begin(), calls_.end(), [&](const Call& call) {
            return call.listener == listener && call.thread == this_thread;
        });
        // Only one matching record is removed, pairing each EndCall with one BeginCall.
        if (found != calls_.end()) calls_.erase(found);
    }
    // Waiters are notified after the lock is released, so they can take it at once to recheck.
    call_ended_.notify_all();
}

bool ListenerList::IsListedLocked(void* listener) const {
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
}

bool ListenerList::IsCalledElsewhereLocked(void* listener, DWORD this_thread) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) {
        return call.listener == listener && call.thread != this_thread;
    });
}

}  // namespace nqx::widgets
