// The channel's named kernel objects, made so that only the current user (tabs at low integrity
// included) can reach them: created with a security descriptor of our own from the start, and,
// when the name is already taken, opened only if the current user owns that object. Waits are
// bounded: a stuck peer costs a skipped step, never a hung thread.
#pragma once

#include <windows.h>

#include <cstddef>

#include "win/handles.h"

namespace nqx::channel {

// A mutex of that name; null when it cannot be made or belongs to someone else.
win::UniqueHandle OpenChannelMutex(const char* name);

// A read-write mapping of that name and size on the paging file; null when it cannot be made,
// belongs to someone else, or is smaller than `size`.
win::UniqueHandle OpenChannelMapping(const char* name, size_t size);

// Whether the object's owner is the user this process runs as.
bool IsOwnedByCurrentUser(HANDLE object);

// Holds a mutex for a scope. An abandoned mutex (its holder died) counts as acquired; a time-out or
// a failed wait does not.
class ChannelLock {
public:
    ChannelLock(HANDLE mutex, DWORD timeoutMs);
    ChannelLock(const ChannelLock&) = delete;
    ChannelLock& operator=(const ChannelLock&) = delete;
    ~ChannelLock();
    explicit operator bool() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

// A read-write view of a mapping, mapped on first use and kept.
class ChannelView {
public:
    ChannelView() = default;
    void* Get(HANDLE mapping, size_t size);
    void Reset() { view_.reset(); }

private:
    win::UniqueView view_;
};

}  // namespace nqx::channel
