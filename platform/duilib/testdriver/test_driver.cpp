/*
 * Drives DuiLib windows in tests by sending real window messages. Click lays the tree out and
 * checks that the control's middle point hits a control, then sends a mouse move, button-down and
 * button-up there. Type clicks an edit and then feeds characters to its native field. RunLater
 * keeps functions in a map keyed by thread-timer id, and RunPending runs each one once from
 * whatever loop dispatches its timer. Pump and WaitForWindow loop until a tick deadline.
 * BoxWatcher polls on its own thread for this process's dialogs, keeping their texts under a
 * mutex.
 */
#include "test_driver.h"

#include <chrono>
#include <map>
#include <vector>

#include "screenshot.h"

namespace duitest {

using namespace DuiLib;

CControlUI* Find(CPaintManagerUI& pm, const wchar_t* name) {
    return pm.FindControl(name);
}

void Layout(CPaintManagerUI& pm) {
    pm.LayoutNow();
}

bool Click(CPaintManagerUI& pm, CControlUI* control) {
    HWND wnd = pm.GetPaintWindow();
    if (!control || !wnd) return false;
    pm.LayoutNow();
    const RECT& rc = control->GetPos();
    POINT pt = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    // Fails on an empty rectangle, or when nothing is hit at the middle; any control hit there
    // passes the check, not only this one.
    if (::IsRectEmpty(&rc) || pm.FindControl(pt) == nullptr) return false;
    LPARAM at = MAKELPARAM(pt.x, pt.y);
    ::SendMessageW(wnd, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(wnd, WM_LBUTTONUP, 0, at);
    return true;
}

bool Type(CPaintManagerUI& pm, CEditUI* edit, const std::wstring& text) {
    if (!edit || !Click(pm, edit)) return false;
    HWND native = edit->GetNativeWindow();
    if (!native) return false;
    for (wchar_t ch : text) {
        // The field may close on Enter (its window may disable it): look it up for each key.
        native = edit->GetNativeWindow();
        if (!native) return false;
        ::SendMessageW(native, WM_CHAR, ch, 1);
    }
    return true;
}

void PostKey(UINT vk) {
    // With no focused window the key is dropped silently.
    HWND target = ::GetFocus();
    if (!target) return;
    ::PostMessageW(target, WM_KEYDOWN, vk, 1);
    ::PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
}

std::wstring Text(CControlUI* control) {
    return control ? std::wstring(control->GetText().GetData()) : std::wstring();
}

namespace {
// A function-local static, so the map exists on first use whatever the order of static
// initialisation.
std::map<UINT_PTR, std::function<void()>>& Pending() {
    static std::map<UINT_PTR, std::function<void()>> pending;
    return pending;
}

// A thread timer repeats, so it is killed first. The function is moved out and erased before it
// runs, so it can call RunLater itself.
void CALLBACK RunPending(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(NULL, id);
    auto it = Pending().find(id);
    if (it == Pending().end()) return;
    std::function<void()> fn = std::move(it->second);
    Pending().erase(it);
    fn();
}
}  // namespace

void RunLater(std::function<void()> fn, UINT delayMs) {
    // With a null window, SetTimer returns a fresh id. When it fails (id 0), the function is
    // dropped and never runs.
    UINT_PTR id = ::SetTimer(NULL, 0, delayMs, RunPending);
    if (id) Pending()[id] = std::move(fn);
}

void Pump(UINT ms) {
    // The signed difference keeps the deadline right across the wrap of GetTickCount.
    DWORD end = ::GetTickCount() + ms;
    MSG msg;
    while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
        while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            // DuiLib's filters see each message first; a message they handle is neither translated
            // nor dispatched.
            if (!CPaintManagerUI::TranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::wstring Screenshot(const std::wstring& name) {
    return nqx::test::SaveScreenshot(name);
}

HWND WaitForWindow(const wchar_t* className, const wchar_t* caption, UINT timeoutMs) {
    DWORD end = ::GetTickCount() + timeoutMs;
    // A do-while, so a timeout of 0 still searches once.
    do {
        if (HWND w = ::FindWindowW(className, caption)) return w;
        ::Sleep(20);
    } while (static_cast<LONG>(end - ::GetTickCount()) > 0);
    return NULL;
}

BoxWatcher::BoxWatcher(std::wstring caption) : caption_(std::move(caption)), thread_([this] { Run(); }) {}

BoxWatcher::~BoxWatcher() {
    // Run checks stop_ on each pass and sleeps at most 20 ms, so join returns soon after.
    stop_ = true;
    thread_.join();
}

std::vector<std::wstring> BoxWatcher::Texts() {
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
}

void BoxWatcher::Run() {
    // Handles already answered: a box stays findable until it handles the posted IDOK, and must
    // not be recorded twice.
    std::vector<HWND> closed;
    while (!stop_) {
        HWND box = NULL;
        while ((box = ::FindWindowExW(NULL, box, L"#32770", caption_.c_str())) != NULL) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(box, &pid);
            // Only visible dialogs of this process count; others with the same caption are left
            // alone.
            if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(box)) continue;
            if (std::find(closed.begin(), closed.end(), box) != closed.end()) continue;
            wchar_t text[512] = {};
            ::GetDlgItemTextW(box, 0xFFFF, text, 512);
            {
                std::lock_guard<std::mutex> guard(lock_);
                texts_.push_back(text);
            }
            closed.push_back(box);
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        ::Sleep(20);
    }
}

}  // namespace duitest
