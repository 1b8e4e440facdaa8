/*
 * Each handler creates a message-only window on the thread that constructs it, passing itself to
 * the window. BeginInvoke and Invoke put the callback in wParam and its argument in lParam of
 * WM_THREADHANDLER_INVOKE. The window procedure, reached through RouteToOwner, hands that message
 * to RunInvokeMessage on the window's thread.
 */
#include "threading/thread_handler.h"

#include "win/handles.h"
#include "win/message_window.h"

namespace {
std::atomic<bool> g_window_class_registered{false};
}  // namespace

void ThreadHandler::RegisterWndClass() {
    nqx::win::RegisterMessageWindowClass(&g_window_class_registered, kThreadHandlerWindowClass,
                                         &ThreadHandler::s_WndProc);
}

ThreadHandler::ThreadHandler() {
    window_.store(nqx::win::CreateMessageWindow(kThreadHandlerWindowClass, this));
}

// The UniqueWindow takes the handle and, going out of scope at once, destroys the window, so calls
// posted but not yet run are lost.
ThreadHandler::~ThreadHandler() {
    // WM_NCDESTROY clears the field when the window goes, so a window destroyed elsewhere is not
    // destroyed twice.
    nqx::win::UniqueWindow window(window_.load());
}

bool ThreadHandler::BeginInvoke(Callback callback, void* argument) {
    const HWND window = window_.load();
    return window && ::PostMessageW(window, WM_THREADHANDLER_INVOKE, reinterpret_cast<WPARAM>(callback),
                                    reinterpret_cast<LPARAM>(argument));
}

void ThreadHandler::Invoke(Callback callback, void* argument) {
    // SendMessageW calls the procedure directly when already on the window's thread, and otherwise
    // blocks until that thread's loop handles the message.
    if (const HWND window = window_.load()) {
        ::SendMessageW(window, WM_THREADHANDLER_INVOKE, reinterpret_cast<WPARAM>(callback),
                       reinterpret_cast<LPARAM>(argument));
    }
}

LRESULT CALLBACK ThreadHandler::s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return nqx::win::RouteToOwner<ThreadHandler, &ThreadHandler::WndProc, &ThreadHandler::window_>(
        window, message, wParam, lParam);
}

LRESULT ThreadHandler::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return nqx::win::RunInvokeMessage(WM_THREADHANDLER_INVOKE, window, message, wParam, lParam);
}
