// Runs callbacks on the thread that made the dispatcher. Any thread posts a call with BeginInvoke;
// the dispatcher's hidden message-only window receives it, and its thread's message loop runs it.
//
//   CDispatcher::RegisterWndClass(kDispatcherWindowClass, &CDispatcher::s_WndProc);  // once
//   CDispatcher dispatcher;                        // on the thread that is to run the calls
//   dispatcher.BeginInvoke(&Refresh, window);      // from any thread
//
// Make and destroy a dispatcher on its own thread. Calls still queued when it is destroyed never run.
#pragma once

#include <windows.h>

#include <atomic>

#include "widgets_export.h"

// wParam: the callback; lParam: its argument.
inline constexpr UINT WM_DISPATCHER_INVOKE = 8033;
inline constexpr wchar_t kDispatcherWindowClass[] = L"7F360AA4-F6EF-405F-B304-B74EA2A9EAD2";

class NQLWIDGETS_API CDispatcher {
public:
    using Callback = void(__cdecl*)(void* argument);

    // Makes the window of class kDispatcherWindowClass, which must be registered first; without it
    // the dispatcher has no window and drops every call.
    CDispatcher();
    virtual ~CDispatcher();
    CDispatcher(const CDispatcher&) = delete;
    CDispatcher& operator=(const CDispatcher&) = delete;

    // Posts the call and returns at once. The argument is the caller's to keep alive until the
    // callback has run.
    void BeginInvoke(Callback callback, void* argument);

    // Registers the window class once per process; later calls do nothing, even with another name
    // and even when the first registration failed.
    static void RegisterWndClass(LPCWSTR class_name, WNDPROC window_proc);
    static LRESULT CALLBACK s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Written on the owning thread, read by BeginInvoke on any thread.
    std::atomic<HWND> window_{nullptr};

    static std::atomic<bool> m_bRegistered;
};
