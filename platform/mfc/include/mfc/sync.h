// CCriticalSection and CSingleLock: a Win32 critical section and a scope that holds it.
#pragma once

#include <windows.h>

class CCriticalSection {
public:
    CCriticalSection() { ::InitializeCriticalSection(&m_sect); }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    ~CCriticalSection() { ::DeleteCriticalSection(&m_sect); }

    BOOL Lock() {
        ::EnterCriticalSection(&m_sect);
        return TRUE;
    }
    BOOL Unlock() {
        ::LeaveCriticalSection(&m_sect);
        return TRUE;
    }
    operator CRITICAL_SECTION*() { return &m_sect; }

    CRITICAL_SECTION m_sect;
};

// Holds the critical section from Lock (or construction with initialLock) to Unlock or the end of
// the scope.
class CSingleLock {
public:
    explicit CSingleLock(CCriticalSection* section, BOOL initialLock = FALSE) : section_(section) {
        if (initialLock) Lock();
    }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock() { Unlock(); }

    BOOL Lock() {
        if (!locked_) locked_ = section_->Lock();
        return locked_;
    }
    BOOL Unlock() {
        if (locked_) {
            section_->Unlock();
            locked_ = FALSE;
        }
        return TRUE;
    }
    BOOL IsLocked() const { return locked_; }

private:
    CCriticalSection* section_;
    BOOL locked_ = FALSE;
};
