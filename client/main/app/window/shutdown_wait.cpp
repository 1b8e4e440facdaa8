/*
 * Gives the shutdown's waits one shared deadline, waits for a worker's lock while cancelling its
 * calls, and stops several sequences against that deadline. Every sequence is asked first, then
 * cancel runs once, then each lock and each sequence gets only what is left of the limit.
 */
#include "shutdown_wait.h"

namespace {
constexpr DWORD kCancelPeriodMs = 10;
}  // namespace

ShutdownBound::ShutdownBound(DWORD milliseconds) : deadline_(::GetTickCount64() + milliseconds) {}

DWORD ShutdownBound::Left() const {
    const ULONGLONG now = ::GetTickCount64();
    // A deadline already passed gives 0 rather than wrapping: with the deadline at 5000, now at
    // 4700 leaves 300 and now at 5200 leaves 0.
    return now >= deadline_ ? 0 : static_cast<DWORD>(deadline_ - now);
}

bool WaitOutCancelling(CRITICAL_SECTION* lock, void (*cancel)(), DWORD milliseconds) {
    if (!lock) return true;
    const ULONGLONG start = ::GetTickCount64();
    while (!::TryEnterCriticalSection(lock)) {
        if (milliseconds != INFINITE && ::GetTickCount64() - start >= milliseconds) return false;
        if (cancel) cancel();
        ::Sleep(kCancelPeriodMs);
    }
    ::LeaveCriticalSection(lock);
    return true;
}

bool StopSequencesTogether(std::initializer_list<SequenceStop> sequences,
                           std::initializer_list<CRITICAL_SECTION*> locks, void (*cancel)(),
                           DWORD milliseconds) {
    const ShutdownBound bound(milliseconds);
    for (const SequenceStop& sequence : sequences)
        if (sequence.ask) sequence.ask();
    if (cancel) cancel();
    for (CRITICAL_SECTION* lock : locks) WaitOutCancelling(lock, cancel, bound.Left());
    bool ended = true;
    for (const SequenceStop& sequence : sequences)
        if (sequence.waitWithin) ended = sequence.waitWithin(bound.Left()) && ended;
    return ended;
}
