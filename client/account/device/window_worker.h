// A worker thread of a window: it runs one blocking call and hands its result to the window's
// own thread as a posted message. The link outlives the window, so a window that is closed or
// freed while the call still blocks is never touched: it marks the link abandoned and the
// worker drops the result.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct WorkerLink {
    HWND window = nullptr;
    UINT message = 0;
    std::atomic<bool> abandoned{false};
    std::atomic<bool> running{false};
};

// Starts the call on a thread of its own (detached). Its result arrives as message(result, 0).
void StartWindowWorker(std::shared_ptr<WorkerLink> link, std::function<intptr_t()> call);

// The message a window's worker result arrives with.
inline constexpr UINT kWorkerResultMessage = WM_APP + 0x332;
