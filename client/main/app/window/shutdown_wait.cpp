#include "shutdown_wait.h"

namespace {
constexpr DWORD kCancelPeriodMs = 10;
}  // namespace

void WaitOutCancelling(CRITICAL_SECTION* lock, void (*cancel)()) {
    if (!lock) return;
    while (!::TryEnterCriticalSection(lock)) {
        if (cancel) cancel();
        ::Sleep(kCancelPeriodMs);
    }
    ::LeaveCriticalSection(lock);
}
