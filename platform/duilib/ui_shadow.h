// CWndShadow: a soft drop shadow behind a window, drawn in a layered window that follows it.
#pragma once

#include <windows.h>

#include "duilib/duilib_export.h"

namespace DuiLib {

class UILIB_API CWndShadow {
public:
    CWndShadow();
    CWndShadow(const CWndShadow&) = delete;
    CWndShadow& operator=(const CWndShadow&) = delete;
    ~CWndShadow();

    // Registers the shadow's window class in the module (once per process).
    static bool Initialize(HINSTANCE hInstance);
    // Whether the display blends a layered window with what lies under it (not so under Wine).
    static bool LayeredWindowsBlend();
    // Puts the shadow behind the window; it then follows the window's moves, sizes and visibility.
    void Create(HWND hParentWnd);
    bool SetSize(int NewSize = 0);
    bool SetSharpness(unsigned NewSharpness = 5);
    bool SetDarkness(unsigned NewDarkness = 200);
    bool SetPosition(int NewXOffset = 5, int NewYOffset = 5);
    bool SetColor(COLORREF NewColor = 0);
    HWND GetShadowWindow() const;

private:
    static LRESULT CALLBACK ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data);
    void Update();
    void Destroy();

    HWND m_hParent;
    HWND m_hShadow;
    int m_nSize;
    unsigned m_nSharpness;
    unsigned m_nDarkness;
    int m_nxOffset;
    int m_nyOffset;
    COLORREF m_Color;
    bool m_bRestacking = false;  // raising the window re-enters Update through its messages
};

}  // namespace DuiLib
