/*
 * Captures the whole virtual screen, all monitors from its possibly negative origin, into a GDI
 * bitmap and writes it as a PNG through GDI+. SaveScreenshot starts GDI+ for the one call and
 * shuts it down before returning. The PNG encoder is found by its MIME type among the installed
 * encoders. The target folder comes from NQX_SCREENSHOT_DIR, else the current directory.
 */
#include "screenshot.h"

#include <windows.h>
#include <gdiplus.h>

#include <cstdlib>
#include <memory>

namespace nqx::test {
namespace {

// unique_ptr deleters: a screen DC from GetDC must go back through ReleaseDC, while a created
// memory DC and a bitmap are destroyed with DeleteDC and DeleteObject.
struct DcRelease {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
struct DcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiObjectDelete {
    void operator()(HGDIOBJ o) const { DeleteObject(o); }
};

bool PngEncoder(CLSID* clsid) {
    UINT count = 0, bytes = 0;
    // The size in bytes covers the codec array and the strings its entries point into, so the
    // buffer is sized by bytes, not by count.
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
    std::unique_ptr<BYTE[]> buffer(new BYTE[bytes]);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

std::wstring ScreenshotFolder() {
    const wchar_t* dir = _wgetenv(L"NQX_SCREENSHOT_DIR");
    // An unset or empty variable falls back to the current directory, and to "." when that cannot
    // be read.
    if (dir && *dir) return dir;
    wchar_t cwd[MAX_PATH];
    return GetCurrentDirectoryW(MAX_PATH, cwd) ? cwd : L".";
}

}  // namespace

std::wstring SaveScreenshot(const std::wstring& name) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // Nothing is captured without GDI+; the result is empty.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return {};
    std::wstring result;
    {
        // x and y are negative when a monitor lies left of or above the primary one; BitBlt copies
        // from that origin to (0,0) of the bitmap.
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const int w = GetSystemMetrics(SM_CXVIRTUALSCREEN), h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
        // The enclosing block makes the GDI+ Bitmap and these handles go out of scope before
        // GdiplusShutdown below.
        std::unique_ptr<HDC__, DcRelease> screen(GetDC(nullptr));
        std::unique_ptr<HDC__, DcDelete> memory(CreateCompatibleDC(screen.get()));
        std::unique_ptr<HBITMAP__, GdiObjectDelete> bitmap(CreateCompatibleBitmap(screen.get(), w, h));
        CLSID png;
        if (screen && memory && bitmap && PngEncoder(&png)) {
            // BitBlt draws only into a bitmap selected into the memory DC; the old object is put
            // back so the bitmap is no longer selected when GDI+ wraps it and when it is deleted.
            HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
            const BOOL copied = BitBlt(memory.get(), 0, 0, w, h, screen.get(), x, y, SRCCOPY);
            SelectObject(memory.get(), old);
            if (copied) {
                // An already existing folder makes this call fail harmlessly. Only the last folder
                // level is created.
                CreateDirectoryW(ScreenshotFolder().c_str(), nullptr);
                const std::wstring path = ScreenshotFolder() + L"\\" + name + L".png";
                Gdiplus::Bitmap image(bitmap.get(), nullptr);
                // result stays empty unless the PNG file was written.
                if (image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok) result = path;
            }
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return result;
}

}  // namespace nqx::test
