/*
 * Builds and drives the browser window tree described in the header. Every class gets the default
 * window procedure, so these windows only hold text, position and parentage, and the test changes
 * them directly.
 */
#include "fake_browser.h"

namespace panel_test {

namespace {

void RegisterOnce(const wchar_t* name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    ::RegisterClassW(&wc);  // a second registration fails harmlessly
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, int x, int y, int w, int h) {
    return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

FakeBrowser::FakeBrowser() {
    // The classes are registered on each construction; the panel tests make a new FakeBrowser
    // after a Close, so later registrations of the same names are expected to fail.
    for (const wchar_t* name :
         {L"IEFrame", L"Frame Tab", L"TabWindowClass", L"WorkerW", L"ReBarWindow32", L"Address Band Root"})
        RegisterOnce(name);
    frame_ = ::CreateWindowExW(0, L"IEFrame", kTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 760, 520,
                               nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    HWND worker = Child(frame_, L"WorkerW", L"", 0, 0, 740, 34);
    HWND rebar = Child(worker, L"ReBarWindow32", L"", 0, 0, 740, 34);
    HWND band = Child(rebar, L"Address Band Root", L"", 0, 0, 740, 34);
    // The address box is a standard Edit control, so the text Navigate sets is what a reader of
    // the box gets back.
    address_ = Child(band, L"Edit", L"", 4, 6, 720, 22);
    HWND frameTab = Child(frame_, L"Frame Tab", L"", 0, 40, 740, 440);
    // The tab starts with the frame's title; Retitle later changes only the frame, so the two can
    // differ.
    tab_ = Child(frameTab, L"TabWindowClass", kTitle, 0, 0, 740, 440);
}

FakeBrowser::~FakeBrowser() {
    Close();
}

void FakeBrowser::Navigate(const std::wstring& url) {
    ::SetWindowTextW(address_, url.c_str());
    // The frame is brought forward after the address is set, so that the panel's next look at the
    // front window finds the new address.
    Front();
}

void FakeBrowser::Front() {
    // After Close the handles are null, so Front does nothing.
    if (!frame_) return;
    ::ShowWindow(frame_, SW_SHOW);
    ::SetForegroundWindow(frame_);
}

void FakeBrowser::Retitle(const std::wstring& title) {
    ::SetWindowTextW(frame_, title.c_str());
}

void FakeBrowser::Move(int x, int y) {
    ::SetWindowPos(frame_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void FakeBrowser::Close() {
    if (frame_) ::DestroyWindow(frame_);
    // Destroying the frame also destroys its children; all three handles are cleared, so a second
    // Close, as the destructor's, does nothing.
    frame_ = tab_ = address_ = nullptr;
}

}  // namespace panel_test
