// The main window's first paint, pixel for pixel: what the user sees when the window first shows
// is held to reference pictures (first_paint/) taken before the start was made to build and decode
// less ahead of that paint. Nothing it leaves for later may show on the first page, and the work
// done after the paint must not change the page either. The token's running clock is left out.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "atlimage.h"
#include "canvas.h"
#include "client_globals.h"
#include "main_dlg.h"
#include "message_pump.h"
#include "PrefstoreAPI.h"
#include "resource.h"
#include "testsupport/virtual_tokens.h"

namespace {

using nqx::vtoken::test::kFirstGen;
using nqx::vtoken::test::VirtualTokens;

// The dialog's own picture inside its window region (the page rectangle), as 0x00RRGGBB.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

Pixels Capture(HWND window, const RECT& area) {
    Pixels p;
    p.width = area.right - area.left;
    p.height = area.bottom - area.top;
    nqx::test::Canvas canvas(p.width, p.height, RGB(0, 0, 0));
    HDC dc = ::GetWindowDC(window);
    ::BitBlt(canvas.dc(), 0, 0, p.width, p.height, dc, area.left, area.top, SRCCOPY);
    ::ReleaseDC(window, dc);
    ::GdiFlush();
    p.rgb.assign(canvas.bits(), canvas.bits() + p.width * p.height);
    for (uint32_t& px : p.rgb) px &= 0xFFFFFF;
    return p;
}

// Blanks what a control shows (a running clock) in a picture of the page.
void Blank(Pixels& p, HWND page, const RECT& area, HWND control) {
    if (!control || !::IsWindowVisible(control)) return;
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    for (int y = std::max<int>(r.top - area.top, 0); y < std::min<int>(r.bottom - area.top, p.height); ++y)
        for (int x = std::max<int>(r.left - area.left, 0); x < std::min<int>(r.right - area.left, p.width);
             ++x)
            p.rgb[size_t(y) * size_t(p.width) + size_t(x)] = 0;
}

// The reference picture (24- or 32-bit PNG) as the same pixels.
Pixels Reference(const wchar_t* path) {
    Pixels p;
    CImage image;
    if (image.Load(path) != S_OK) return p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    const int bytes = image.GetBPP() / 8;
    for (int y = 0; y < p.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(image.GetPixelAddress(0, y));
        for (int x = 0; x < p.width; ++x, row += bytes)
            p.rgb.push_back(uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | row[0]);
    }
    return p;
}

// Keeps a picture that differs as a BMP beside the screenshots, for a person to look at.
void SaveBmp(const Pixels& p, const std::wstring& name) {
    const wchar_t* dir = _wgetenv(L"NQX_SCREENSHOT_DIR");
    const std::wstring path = std::wstring(dir && *dir ? dir : L".") + L"\\" + name + L".bmp";
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = p.width;
    info.biHeight = -p.height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    const DWORD pixels = static_cast<DWORD>(p.rgb.size() * 4);
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof file + sizeof info) + pixels, 0, 0,
                          static_cast<DWORD>(sizeof file + sizeof info)};
    if (FILE* out = _wfopen(path.c_str(), L"wb")) {
        std::fwrite(&file, sizeof file, 1, out);
        std::fwrite(&info, sizeof info, 1, out);
        std::fwrite(p.rgb.data(), 4, p.rgb.size(), out);
        std::fclose(out);
    }
}

// How many pixels differ; both pictures must have one size.
long Differing(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) n += a.rgb[i] != b.rgb[i];
    return n;
}

class FirstPaint : public ::testing::Test {
protected:
    void SetUp() override {
        g_clientSetting = tagCLIENTSETTING{};
        InitClientSetting(&g_clientSetting, PrefstoreAPI::res_path(L"res\\setting.json").c_str());
    }
    void TearDown() override {
        if (dlg_) {
            dlg_->DestroyWindow();
            dlg_.reset();
        }
    }

    // Opens the window as the start does and gives its first picture, before any posted work (the
    // pages and hosts built after the first paint) has run.
    Pixels OpenAndCaptureFirstPaint() {
        dlg_ = std::make_unique<CNQLClientDlg>(DeviceContext::Instance());
        EXPECT_TRUE(dlg_->Create(IDD_LAYERED_DIALOG));
        // The cloud's timers are not work left for after the paint: their first tick, a second after
        // the start, asks a cloud this test does not run, and on a slow machine it falls inside the
        // wait below and writes "服务器离线" into the status line. Stopped before any message is
        // taken, they never tick.
        dlg_->m_cloudTimers.Stop();
        // As the modal loop does once the window shows.
        ::RedrawWindow(dlg_->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return CapturePage();
    }
    // The page's picture, the token's running clock left out.
    Pixels CapturePage() {
        Pixels p = Capture(dlg_->m_hWnd, Page());
        Blank(p, dlg_->m_hWnd, Page(), dlg_->m_pages.Extras().clockValue.m_hWnd);
        return p;
    }
    // The same window once the deferred work has run and it has painted again.
    Pixels CaptureAfterDeferredWork() {
        // The heartbeat's answer (the server offline: none runs here) is no work of the start's; on
        // a loaded machine its second has passed by now and it would change the band's texts.
        dlg_->m_cloudTimers.Stop();
        nqx::test::PumpMessagesUntil([] { return false; }, 500);
        ::RedrawWindow(dlg_->m_hWnd, nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return CapturePage();
    }
    static RECT Page() {
        const int x = g_clientSetting.pageOriginX, y = g_clientSetting.pageOriginY;
        return RECT{x, y, x + 900, y + 600};
    }

    void ExpectMatchesReference(const Pixels& shown, const wchar_t* name) {
        const std::wstring path = std::wstring(NQX_FIRST_PAINT_DIR) + L"\\" + name + L".png";
        const Pixels reference = Reference(path.c_str());
        EXPECT_FALSE(reference.rgb.empty()) << "no reference picture";
        const long differing = Differing(shown, reference);
        if (differing != 0) SaveBmp(shown, std::wstring(name) + L".actual");
        EXPECT_EQ(differing, 0) << "the first paint differs from the reference; the picture shown is "
                                << "in the screenshots folder";
    }

    void ExpectUnchangedByDeferredWork(const Pixels& first, const wchar_t* name) {
        const Pixels later = CaptureAfterDeferredWork();
        const long differing = Differing(first, later);
        if (differing != 0) SaveBmp(later, std::wstring(name) + L".later");
        EXPECT_EQ(differing, 0) << "the work after the first paint changed the page shown";
    }

    VirtualTokens tokens_{nqx::vtoken::test::kClientTokens};
    std::unique_ptr<CNQLClientDlg> dlg_;
};

TEST_F(FirstPaint, WithoutTokenTheDisconnectedPageMatchesItsReference) {
    const Pixels first = OpenAndCaptureFirstPaint();
    ExpectMatchesReference(first, L"first_paint_no_token");
    ExpectUnchangedByDeferredWork(first, L"first_paint_no_token");
}

TEST_F(FirstPaint, WithFirstGenerationTokenTheHomePageMatchesItsReference) {
    nqx::vtoken::book::InitialFlags bound;
    bound.userKey = true;
    tokens_.Add(kFirstGen, bound);
    const Pixels first = OpenAndCaptureFirstPaint();
    ExpectMatchesReference(first, L"first_paint_first_gen_home");
    ExpectUnchangedByDeferredWork(first, L"first_paint_first_gen_home");
}

}  // namespace
