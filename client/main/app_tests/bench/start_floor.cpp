// The fair floor of the cold-start benchmark: a bare dialog program that imports the system DLLs
// NQLClient.exe and its libraries import (Wine starts each of them at load, which a bare window
// program never pays for) and shows one layered window of the client's size. With NQX_START_TRACE
// it marks its entry and its window shown in the start trace, so a trace tells what the client
// pays before its own code runs that the floor pays too.
//   client_start_floor.exe [width height]     (default 900 600)
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <imm.h>
#include <objbase.h>
#include <setupapi.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <winver.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "start_trace.h"

namespace {

// One function of each imported system DLL, so the linker keeps every import; the bench prints
// the system DLLs the client has and this program lacks, should the two lists drift apart.
void* const volatile kImports[] = {
    reinterpret_cast<void*>(&::RegOpenKeyExW),            // advapi32
    reinterpret_cast<void*>(&::BCryptGenRandom),          // bcrypt
    reinterpret_cast<void*>(&::InitCommonControlsEx),     // comctl32
    reinterpret_cast<void*>(&::CertOpenStore),            // crypt32
    reinterpret_cast<void*>(&Gdiplus::GdiplusStartup),    // gdiplus
    reinterpret_cast<void*>(&::ImmGetContext),            // imm32
    reinterpret_cast<void*>(&::CoInitializeEx),           // ole32
    reinterpret_cast<void*>(&::SetupDiGetClassDevsW),     // setupapi
    reinterpret_cast<void*>(&::ShellExecuteW),            // shell32
    reinterpret_cast<void*>(&::GetFileVersionInfoSizeW),  // version
    reinterpret_cast<void*>(&::WinHttpOpen),              // winhttp
    reinterpret_cast<void*>(&::WSAStartup),               // ws2_32
};

// The window's pixels: opaque white, pushed once as a layered window's content.
void ShowLayered(HWND window, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        std::memset(bits, 0xFF, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        POINT origin{0, 0};
        SIZE size{width, height};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::UpdateLayeredWindow(window, screen, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA);
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    ::ShowWindow(window, SW_SHOW);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    StartMark("floor main");
    const int width = argc > 2 ? std::max(1, _wtoi(argv[1])) : 900;
    const int height = argc > 2 ? std::max(1, _wtoi(argv[2])) : 600;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"nqx_start_floor";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowExW(WS_EX_LAYERED, wc.lpszClassName, L"floor", WS_POPUP, 0, 0, width, height,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    ShowLayered(window, width, height);
    StartMark("floor shown");
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return kImports[0] ? 0 : 1;
}
