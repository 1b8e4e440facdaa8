#include "duilib/ui_shadow.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>

#include "duilib/ui_manager.h"
#include "win/dib_section.h"
#include "win/handles.h"

namespace DuiLib {

namespace {
constexpr wchar_t kShadowClass[] = L"DuiLib.WndShadow";
constexpr UINT_PTR kSubclassId = 0x5AD0;
}  // namespace

// Wine's X driver blends a layered window with what lies under it only when an X compositor
// runs, which nothing on the Windows side can ask; on a bare X server (Xvfb, most desktops
// without effects) the shadow's half-transparent black came out as a solid black frame. Under
// Wine the shadow is therefore kept, placed and sized, but never shown.
bool CWndShadow::LayeredWindowsBlend() {
    static const bool blend =
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
    return blend;
}

CWndShadow::CWndShadow()
    : m_hParent(NULL),
      m_hShadow(NULL),
      m_nSize(0),
      m_nSharpness(5),
      m_nDarkness(200),
      m_nxOffset(0),
      m_nyOffset(0),
      m_Color(RGB(0, 0, 0)) {}

CWndShadow::~CWndShadow() {
    Destroy();
}

bool CWndShadow::Initialize(HINSTANCE hInstance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = hInstance ? hInstance : ::GetModuleHandleW(NULL);
    wc.hCursor = ::LoadCursorW(NULL, IDC_ARROW);
    wc.lpszClassName = kShadowClass;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void CWndShadow::Create(HWND hParentWnd) {
    Destroy();
    if (!::IsWindow(hParentWnd)) return;
    Initialize(CPaintManagerUI::GetInstance());
    m_hParent = hParentWnd;
    // Owned by the window's owner, not by the window: owned windows always stay above their owner.
    HWND owner = ::GetWindow(hParentWnd, GW_OWNER);
    m_hShadow = ::CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                  kShadowClass, NULL, WS_POPUP, 0, 0, 0, 0, owner, NULL,
                                  CPaintManagerUI::GetInstance(), NULL);
    if (!m_hShadow) return;
    ::SetWindowSubclass(hParentWnd, ParentProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
    Update();
}

void CWndShadow::Destroy() {
    if (m_hParent) ::RemoveWindowSubclass(m_hParent, ParentProc, kSubclassId);
    nqx::win::UniqueWindow shadow(m_hShadow);  // destroyed here
    m_hShadow = NULL;
    m_hParent = NULL;
}

HWND CWndShadow::GetShadowWindow() const {
    return m_hShadow;
}

bool CWndShadow::SetSize(int NewSize) {
    if (NewSize < 0 || NewSize > 35) return false;
    m_nSize = NewSize;
    Update();
    return true;
}
bool CWndShadow::SetSharpness(unsigned NewSharpness) {
    if (NewSharpness > 20) return false;
    m_nSharpness = NewSharpness;
    Update();
    return true;
}
bool CWndShadow::SetDarkness(unsigned NewDarkness) {
    if (NewDarkness > 255) return false;
    m_nDarkness = NewDarkness;
    Update();
    return true;
}
bool CWndShadow::SetPosition(int NewXOffset, int NewYOffset) {
    if (std::abs(NewXOffset) > 20 || std::abs(NewYOffset) > 20) return false;
    m_nxOffset = NewXOffset;
    m_nyOffset = NewYOffset;
    Update();
    return true;
}
bool CWndShadow::SetColor(COLORREF NewColor) {
    m_Color = NewColor;
    Update();
    return true;
}

void CWndShadow::Update() {
    if (!m_hShadow || !m_hParent) return;
    if (!::IsWindowVisible(m_hParent) || ::IsIconic(m_hParent) || ::IsZoomed(m_hParent) || m_nSize <= 0) {
        ::ShowWindow(m_hShadow, SW_HIDE);
        return;
    }
    RECT rc = {};
    ::GetWindowRect(m_hParent, &rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int sw = w + 2 * m_nSize, sh = h + 2 * m_nSize;
    if (w <= 0 || h <= 0) {
        ::ShowWindow(m_hShadow, SW_HIDE);
        return;
    }
    uint32_t* px = nullptr;
    nqx::win::UniqueBitmap bitmap = nqx::win::CreateDib32(NULL, sw, sh, &px);
    if (!bitmap) return;
    // Alpha falls off with the distance from the window's edge; colours are premultiplied.
    double sharp = 1.0 + m_nSharpness / 5.0;
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            int dx = std::max({m_nSize - x, 0, x - (sw - 1 - m_nSize)});
            int dy = std::max({m_nSize - y, 0, y - (sh - 1 - m_nSize)});
            double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            double t = std::clamp(1.0 - d / (m_nSize + 1), 0.0, 1.0);
            auto a = static_cast<unsigned>(m_nDarkness * std::pow(t, sharp));
            unsigned r = GetRValue(m_Color) * a / 255, g = GetGValue(m_Color) * a / 255,
                     b = GetBValue(m_Color) * a / 255;
            px[y * sw + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    nqx::win::WindowDc screen(NULL);
    nqx::win::UniqueMemoryDc mem(::CreateCompatibleDC(screen.get()));
    nqx::win::SelectedObject sel(mem.get(), bitmap.get());
    POINT dst = {rc.left - m_nSize + m_nxOffset, rc.top - m_nSize + m_nyOffset};
    SIZE size = {sw, sh};
    POINT src = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(m_hShadow, screen.get(), &dst, &size, mem.get(), &src, 0, &blend, ULW_ALPHA);
    if (!LayeredWindowsBlend()) {
        ::ShowWindow(m_hShadow, SW_HIDE);
        return;
    }
    // Just behind the window.
    const bool showing = !::IsWindowVisible(m_hShadow);
    ::SetWindowPos(m_hShadow, m_hParent, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Wine's X driver maps a newly shown window above all others, whatever its place in the
    // z-order; without a compositor (a bare X server) a layered window is drawn opaque, and the
    // window stayed hidden under black. The window is raised above its shadow again.
    // Wine raises an X window only when it becomes the first of the z-order, so a window already
    // first is raised nowhere: the shadow goes first, the window above it, then the shadow back
    // behind the window (a move down, which leaves the X stacking as it is).
    if (showing && !m_bRestacking) {
        m_bRestacking = true;
        constexpr UINT kOrderOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        ::SetWindowPos(m_hShadow, HWND_TOP, 0, 0, 0, 0, kOrderOnly);
        ::SetWindowPos(m_hParent, HWND_TOP, 0, 0, 0, 0, kOrderOnly);
        ::SetWindowPos(m_hShadow, m_hParent, 0, 0, 0, 0, kOrderOnly);
        m_bRestacking = false;
    }
}

LRESULT CALLBACK CWndShadow::ParentProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
    auto* self = reinterpret_cast<CWndShadow*>(data);
    LRESULT r = ::DefSubclassProc(hWnd, uMsg, wParam, lParam);
    switch (uMsg) {
        case WM_WINDOWPOSCHANGED:
        case WM_SHOWWINDOW:
        case WM_SIZE:
        case WM_MOVE:
            self->Update();
            break;
        case WM_DESTROY:
            self->Destroy();
            break;
        default:
            break;
    }
    return r;
}

}  // namespace DuiLib
