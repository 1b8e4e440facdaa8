/*
 * Runs posted callbacks on the thread of a hidden window made by the constructor. s_WndProc is the
 * window class's procedure and passes each message to the owning dispatcher's WndProc through
 * RouteToOwner, which names window_ as the owner's field. WndProc hands WM_DISPATCHER_INVOKE
 * messages to RunInvokeMessage.
 */
#include "notify/dispatcher.h"

#include "win/handles.h"
#include "win/message_window.h"

// Shared by every dispatcher, so the class registration happens once per process.
std::atomic<bool> CDispatcher::m_bRegistered{false};

CDispatcher::CDispatcher() {
    // The handle stays null when the class was never registered.
    window_.store(nqx::win::CreateMessageWindow(kDispatcherWindowClass, this));
}

// Handing the handle to UniqueWindow destroys the window as the destructor ends.
CDispatcher::~CDispatcher() {
    // WM_NCDESTROY clears the field when the window goes, so a window destroyed elsewhere is not
    // destroyed twice.
    nqx::win::UniqueWindow window(window_.load());
}

void CDispatcher::BeginInvoke(Callback callback, void* argument) {
    // A failed post is not reported; the call is then dropped.
    if (const HWND window = window_.load()) {
        ::PostMessageW(window, WM_DISPATCHER_INVOKE, reinterpret_cast<WPARAM>(callback),
                       reinterpret_cast<LPARAM>(argument));
    }
}

void CDispatcher::RegisterWndClass(LPCWSTR class_name, WNDPROC window_proc) {
    nqx::win::RegisterMessageWindowClass(&m_bRegistered, class_name, window_proc);
}

LRESULT CALLBACK CDispatcher::s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return nqx::win::RouteToOwner<CDispatcher, &CDispatcher::WndProc, &CDispatcher::window_>(window, message,
                                                                                             wParam, lParam);
}

// Virtual, so a subclass can handle other messages and call this for the rest.
LRESULT CDispatcher::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return nqx::win::RunInvokeMessage(WM_DISPATCHER_INVOKE, window, message, wParam, lParam);
}
