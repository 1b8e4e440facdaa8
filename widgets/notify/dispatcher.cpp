#include "notify/dispatcher.h"

#include "win/handles.h"

std::atomic<bool> CDispatcher::m_bRegistered{false};

CDispatcher::CDispatcher() {
    const HWND window = ::CreateWindowExW(0, kDispatcherWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, nullptr, this);
    window_.store(window);
}

CDispatcher::~CDispatcher() {
    // WM_NCDESTROY clears the field when the window goes, so a window destroyed elsewhere is not
    // destroyed twice.
    nqx::win::UniqueWindow window(window_.load());
}

void CDispatcher::BeginInvoke(Callback callback, void* argument) {
    if (const HWND window = window_.load()) {
        ::PostMessageW(window, WM_DISPATCHER_INVOKE, reinterpret_cast<WPARAM>(callback),
                       reinterpret_cast<LPARAM>(argument));
    }
}

void CDispatcher::RegisterWndClass(LPCWSTR class_name, WNDPROC window_proc) {
    if (m_bRegistered.load()) return;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.lpszClassName = class_name;
    // Two threads racing here both try; the second registration fails harmlessly.
    ::RegisterClassW(&window_class);
    m_bRegistered.store(true);
}

LRESULT CALLBACK CDispatcher::s_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<CDispatcher*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (!self) return 0;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        return self->WndProc(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CDispatcher*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
    const LRESULT result = self->WndProc(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        HWND expected = window;
        self->window_.compare_exchange_strong(expected, nullptr);
    }
    return result;
}

LRESULT CDispatcher::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DISPATCHER_INVOKE) return ::DefWindowProcW(window, message, wParam, lParam);
    if (const auto callback = reinterpret_cast<Callback>(wParam)) callback(reinterpret_cast<void*>(lParam));
    return 0;
}
