/*
 * Runs callbacks on the thread that created the handler by sending a private message to a
 * message-only window that thread owns. BeginInvoke posts the message and returns at once; Invoke
 * sends it and returns once the callback has run. The callback pointer and its argument travel as
 * WPARAM and LPARAM, and WndProc calls one with the other. s_WndProc binds the window to its
 * instance through GWLP_USERDATA at WM_NCCREATE, and at WM_NCDESTROY it unbinds it and nulls
 * window_, so later calls do nothing. RegisterWndClass must run before the constructor, or
 * CreateWindowExW fails and window_ stays null.
 */
#include "threading/thread_handler.h"

#include "win/handles.h"

namespace {
// Process-wide and atomic, so that concurrent callers see registration done once it is stored.
std::atomic<bool> g_window_class_registered{false};
}  // namespace

void ThreadHandler::RegisterWndClass() {
    if (g_window_class_registered.load()) return;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &ThreadHandler::s_WndProc;
    window_class.lpszClassName = kThreadHandlerWindowClass;
    // Two threads racing here both try; the second registration fails harmlessly.
    ::RegisterClassW(&window_class);
    g_window_class_registered.store(true);
}

ThreadHandler::ThreadHandler() {
    // HWND_MESSAGE gives a window that is never shown and only receives messages. Passing this as
    // the creation parameter is how s_WndProc finds the instance at WM_NCCREATE.
    window_.store(::CreateWindowExW(0, kThreadHandlerWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, this));
}

ThreadHandler::~ThreadHandler() {
    // WM_NCDESTROY clears the field when the window goes, so a window destroyed elsewhere is not
    // destroyed twice.
    nqx::win::UniqueWindow window(window_.load());
}

bool ThreadHandler::BeginInvoke(Callback callback, void* argument) {
    const HWND window = window_.load();
    // False when the window is gone or the post fails. On success the callback runs later on the
    // window's thread, so the argument must stay valid until then.
    return window && ::PostMessageW(window, WM_THREADHANDLER_INVOKE, reinterpret_cast<WPARAM>(callback),
                                    reinterpret_cast<LPARAM>(argument));
}

// From another thread SendMessageW blocks until the window's thread handles the message; on the
// window's own thread it calls the procedure directly.
void ThreadHandler::Invoke(Callback callback, void* argument) {
    if (const HWND window = window_.load()) {
        ::SendMessageW(window, WM_THREADHANDLER_INVOKE, reinterpret_cast<WPARAM>(callback),
                       reinterpret_cast<LPARAM>(argument));
    }
}

LRESULT CALLBACK ThreadHandler::s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<ThreadHandler*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Returning 0 from WM_NCCREATE makes CreateWindowExW fail, so a window without an instance
        // is never created.
        if (!self) return 0;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return self->WndProc(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<ThreadHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before the binding or after the unbinding get default handling.
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = self->WndProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HWND expected = window;
        // Clears window_ only while it still names this window, so a different handle stored there
        // is kept.
        self->window_.compare_exchange_strong(expected, nullptr);
    }
    return result;
}

LRESULT ThreadHandler::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_THREADHANDLER_INVOKE) return ::DefWindowProcW(window, message, wParam, lParam);
    // A null callback is skipped, and the message still returns 0.
    if (const auto callback = reinterpret_cast<Callback>(wParam)) callback(reinterpret_cast<void*>(lParam));
    return 0;
}
