// Owners for the Win32 handle kinds; no CloseHandle, RegCloseKey or DeleteObject at call sites.
#pragma once

#include <windows.h>

#include "base/unique_resource.h"

namespace nqx::win {

namespace detail {
inline void CloseKernelHandle(HANDLE h) {
    ::CloseHandle(h);
}
inline void CloseKey(HKEY k) {
    ::RegCloseKey(k);
}
inline void ReleaseModule(HMODULE m) {
    ::FreeLibrary(m);
}
inline void UnmapView(void* p) {
    ::UnmapViewOfFile(p);
}
inline void CloseFind(HANDLE h) {
    ::FindClose(h);
}
inline void DeleteGdiObject(HGDIOBJ o) {
    ::DeleteObject(o);
}
inline void DeleteMemoryDc(HDC dc) {
    ::DeleteDC(dc);
}
inline void DestroyWnd(HWND w) {
    ::DestroyWindow(w);
}
inline void DestroyIconHandle(HICON i) {
    ::DestroyIcon(i);
}
}  // namespace detail

// Kernel objects that report failure as NULL (mutexes, events, mappings, threads, processes).
using UniqueHandle = UniqueResource<HANDLE, detail::CloseKernelHandle, nullptr>;
// CreateFile and its relatives report failure as INVALID_HANDLE_VALUE.
using UniqueFile = UniqueResource<HANDLE, detail::CloseKernelHandle, -1>;
using UniqueKey = UniqueResource<HKEY, detail::CloseKey, nullptr>;
using UniqueModule = UniqueResource<HMODULE, detail::ReleaseModule, nullptr>;
using UniqueView = UniqueResource<void*, detail::UnmapView, nullptr>;
using UniqueFind = UniqueResource<HANDLE, detail::CloseFind, -1>;
using UniqueMemoryDc = UniqueResource<HDC, detail::DeleteMemoryDc, nullptr>;
using UniqueWindow = UniqueResource<HWND, detail::DestroyWnd, nullptr>;
using UniqueIcon = UniqueResource<HICON, detail::DestroyIconHandle, nullptr>;
template <typename T>
using UniqueGdi = UniqueResource<T, detail::DeleteGdiObject, nullptr>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueBrush = UniqueGdi<HBRUSH>;
using UniqueFont = UniqueGdi<HFONT>;
using UniquePen = UniqueGdi<HPEN>;
using UniqueRegion = UniqueGdi<HRGN>;

// A window's device context, released to its window.
class WindowDc {
public:
    explicit WindowDc(HWND wnd) : wnd_(wnd), dc_(::GetDC(wnd)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_) ::ReleaseDC(wnd_, dc_);
    }
    HDC get() const { return dc_; }

private:
    HWND wnd_;
    HDC dc_;
};

// Selects a GDI object into a DC for the scope and restores the previous one.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ obj) : dc_(dc), old_(::SelectObject(dc, obj)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (old_) ::SelectObject(dc_, old_);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

}  // namespace nqx::win
