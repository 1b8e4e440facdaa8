// Runs callbacks on the thread that made the handler, through its hidden message-only window:
// worker threads use it to get work done on the user-interface thread.
//
//   ThreadHandler::RegisterWndClass();      // once per process, before the first handler
//   ThreadHandler handler;                  // on the thread that is to run the calls
//   handler.BeginInvoke(&ShowResult, window);   // from any thread: posts and returns
//
// Make and destroy a handler on its own thread. Calls still queued when it is destroyed never run.
#pragma once

#include <windows.h>

#include <atomic>

// wParam: the callback; lParam: its argument.
inline constexpr UINT WM_THREADHANDLER_INVOKE = 9024;
inline constexpr wchar_t kThreadHandlerWindowClass[] = L"734EB07B-EF16-4958-B9A4-079CE9F2F4B4";

class ThreadHandler {
public:
    using Callback = void(__cdecl*)(void* argument);

    // Registers the window class once per process; later calls do nothing, even when the first
    // registration failed.
    static void RegisterWndClass();

    // Without the registered class the handler has no window and drops every call.
    ThreadHandler();
    virtual ~ThreadHandler();
    ThreadHandler(const ThreadHandler&) = delete;
    ThreadHandler& operator=(const ThreadHandler&) = delete;

    // Whether the window exists; without it every call is dropped.
    bool HasWindow() const { return window_.load() != nullptr; }

    // Posts the call and returns at once; false when it could not be posted. The argument is the
    // caller's to keep alive until the callback has run.
    bool BeginInvoke(Callback callback, void* argument);
    // Runs the call on the handler's thread and returns once it has run: directly when called on that
    // thread, else by blocking until that thread's message loop has run it. Never call it from a
    // thread that the handler's thread may be waiting for.
    void Invoke(Callback callback, void* argument);

    static LRESULT CALLBACK s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Written on the owning thread, read by the invoking threads.
    std::atomic<HWND> window_{nullptr};
};
