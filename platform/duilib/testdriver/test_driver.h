// Drives DuiLib windows in tests the way a person would: real mouse and keyboard messages to the
// window, read back what the controls hold, act from inside modal loops, take screenshots.
//
//   auto* ok = duitest::Find<CButtonUI>(pm, L"btn_OK");
//   duitest::RunLater([&] { duitest::Click(pm, ok); });
//   UINT result = window.ShowModal();
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <atomic>
#include <mutex>

#include "duilib/UIlib.h"

namespace duitest {

// The control of that name, or null.
DuiLib::CControlUI* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name);

// The control of that name when it is of the class T (by DuiLib's interface name), else null.
template <class T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name);

// Lays the window's tree out now, so positions are current.
void Layout(DuiLib::CPaintManagerUI& pm);

// Presses and releases the left button over the middle of the control (mouse messages to the
// window); false when the control is not laid out or not hit at its middle.
bool Click(DuiLib::CPaintManagerUI& pm, DuiLib::CControlUI* control);

// Clicks the edit to give it the focus and types the text as characters into its native field
// ('\r' is the Enter key); false when no native field opened.
bool Type(DuiLib::CPaintManagerUI& pm, DuiLib::CEditUI* edit, const std::wstring& text);

// Posts a key press to the window that has the keyboard focus (it passes the message loop, where
// the windows' pre-message filters see it).
void PostKey(UINT vk);

std::wstring Text(DuiLib::CControlUI* control);

// Runs the function after the delay on this thread, from whatever message loop is running then
// (a modal loop included).
void RunLater(std::function<void()> fn, UINT delayMs = 50);

// Dispatches this thread's messages for the time given.
void Pump(UINT ms);

// Saves a screenshot of the test display; returns the file's path.
std::wstring Screenshot(const std::wstring& name);

// Watches, on its own thread, for message boxes of this process with the caption given; records
// each one's text and closes it with OK. Stops when destroyed.
class BoxWatcher {
public:
    explicit BoxWatcher(std::wstring caption);
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;
    ~BoxWatcher();
    // The texts of the boxes closed so far, in order.
    std::vector<std::wstring> Texts();

private:
    void Run();
    std::wstring caption_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::wstring> texts_;
    std::thread thread_;
};

// Finds a top-level window of any process by class and caption, waiting up to the time given.
HWND WaitForWindow(const wchar_t* className, const wchar_t* caption, UINT timeoutMs);

template <class T>
T* Find(DuiLib::CPaintManagerUI& pm, const wchar_t* name) {
    DuiLib::CControlUI* c = Find(pm, name);
    if (!c) return nullptr;
    if constexpr (std::is_same_v<T, DuiLib::CEditUI>)
        return static_cast<T*>(c->GetInterface(L"Edit"));
    else if constexpr (std::is_same_v<T, DuiLib::COptionUI>)
        return static_cast<T*>(c->GetInterface(L"Option"));
    else if constexpr (std::is_same_v<T, DuiLib::CButtonUI>)
        return static_cast<T*>(c->GetInterface(L"Button"));
    else if constexpr (std::is_same_v<T, DuiLib::CLabelUI>)
        return static_cast<T*>(c->GetInterface(L"Label"));
    else if constexpr (std::is_same_v<T, DuiLib::CListUI>)
        return static_cast<T*>(c->GetInterface(L"List"));
    else if constexpr (std::is_same_v<T, DuiLib::CTabLayoutUI>)
        return static_cast<T*>(c->GetInterface(L"TabLayout"));
    else if constexpr (std::is_same_v<T, DuiLib::CContainerUI>)
        return static_cast<T*>(c->GetInterface(L"IContainer"));
    else
        return dynamic_cast<T*>(c);
}

}  // namespace duitest
