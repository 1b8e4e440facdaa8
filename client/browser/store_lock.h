// The site store's lock: one per data folder, held across threads and processes (the client and
// its side panel write the same account files), so that no operation reads a file another is
// rewriting and no two changes interleave.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>

#include "win/handles.h"

class StoreLock {
public:
    // folder names the data folder when the lock is first taken.
    explicit StoreLock(std::function<std::wstring()> folder) : folder_(std::move(folder)) {}
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    void lock();
    void unlock();

    // The system-wide name of the lock of a data folder (case does not matter, as for paths).
    static std::wstring NameFor(const std::wstring& folder);

private:
    std::function<std::wstring()> folder_;
    std::mutex threads_;            // this process's threads, and mutex_ below
    nqx::win::UniqueHandle mutex_;  // the named mutex, made on first use
    bool held_ = false;             // this process holds the named mutex
};
