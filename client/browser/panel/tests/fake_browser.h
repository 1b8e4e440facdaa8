// An Internet Explorer window tree built by the test, as the side panel reads it: the frame
// "IEFrame", its tab ("Frame Tab" > "TabWindowClass", whose text is the frame's title) and its
// address box ("WorkerW" > "ReBarWindow32" > "Address Band Root" > "Edit").
#pragma once

#include <windows.h>

#include <string>

namespace panel_test {

class FakeBrowser {
public:
    FakeBrowser();
    ~FakeBrowser();
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;

    // Types the address and brings the frame to the front.
    void Navigate(const std::wstring& url);
    void Front();
    // The frame's caption alone (the tab keeps its text), so that the tab no longer is the page in front.
    void Retitle(const std::wstring& title);
    void Move(int x, int y);
    void Close();

    HWND frame() const { return frame_; }
    HWND address() const { return address_; }

    static constexpr wchar_t kTitle[] = L"测试银行 - Internet Explorer";

private:
    HWND frame_ = nullptr;
    HWND tab_ = nullptr;
    HWND address_ = nullptr;
};

}  // namespace panel_test
