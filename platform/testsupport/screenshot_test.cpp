// The test display works end to end: a window drawn under Wine shows up in a saved screenshot.
#include "screenshot.h"

#include <windows.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

namespace {

// The colour the probe window paints and the screenshot is checked for.
constexpr COLORREF kFill = RGB(200, 30, 40);

// Paints during background erase; returning 1 reports the background as erased.
LRESULT CALLBACK PaintRed(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        RECT rc;
        GetClientRect(wnd, &rc);
        HBRUSH brush = CreateSolidBrush(kFill);
        FillRect(reinterpret_cast<HDC>(wp), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

// Dispatches queued messages, such as the probe's erase and paint, for about ms milliseconds so
// the window is drawn before the capture.
void PumpFor(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    MSG msg;
    while (GetTickCount() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
}

TEST(Screenshot, CapturesAWindowDrawnOnTheTestDisplay) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaintRed;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"NqxScreenshotProbe";
    ASSERT_TRUE(RegisterClassW(&wc));
    // A topmost popup covering screen x 100..299 and y 100..219. Pixel (200,160) lies inside it
    // and (20,20) outside, as long as the virtual screen starts at 0,0.
    HWND wnd = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"probe", WS_POPUP | WS_VISIBLE, 100, 100,
                               200, 120, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(wnd, nullptr);
    UpdateWindow(wnd);
    PumpFor(300);

    const std::wstring path = nqx::test::SaveScreenshot(L"platform_screenshot_probe");
    // Destroyed before the assertion, which returns early on failure.
    DestroyWindow(wnd);
    ASSERT_FALSE(path.empty());

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // A separate GDI+ session for reading, since SaveScreenshot shuts down its own.
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    {
        Gdiplus::Bitmap image(path.c_str());
        ASSERT_EQ(image.GetLastStatus(), Gdiplus::Ok);
        // At least 300 wide, so the probe's right edge at x 299 lies inside the image.
        EXPECT_GE(image.GetWidth(), 300u);
        Gdiplus::Color inside, outside;
        image.GetPixel(200, 160, &inside);
        image.GetPixel(20, 20, &outside);
        EXPECT_EQ(RGB(inside.GetR(), inside.GetG(), inside.GetB()), kFill);
        EXPECT_NE(RGB(outside.GetR(), outside.GetG(), outside.GetB()), kFill);
    }
    Gdiplus::GdiplusShutdown(token);
}

}  // namespace
