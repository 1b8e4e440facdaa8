/*
 * A combo box whose control paints only the closed box (selected text and a down arrow), while its
 * rows appear in a separate topmost popup that Activate opens and CloseDrop destroys. The popup
 * finds its combo through GWLP_USERDATA and reads the combo's row height, row limit, hot row and
 * list info directly. m_hDrop and m_nDropHot are the state the two share. The popup holds the
 * mouse capture, so any click or any loss of capture ends it.
 */
#include "duilib/ui_combo.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "duilib/ui_manager.h"
#include "duilib/ui_render.h"

namespace DuiLib {

namespace {

constexpr wchar_t kDropClass[] = L"DuiComboDrop";
constexpr int kArrowWidth = 20;

}  // namespace

// The drop-down list's window: it paints the combo's rows, follows the mouse, and closes on a
// click anywhere (selecting the row under it), on Esc, or when another window takes the mouse.
class CComboDropWnd {
public:
    static HWND Open(CComboUI* combo);
    static LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static CComboUI* Owner(HWND wnd) {
        return reinterpret_cast<CComboUI*>(::GetWindowLongPtrW(wnd, GWLP_USERDATA));
    }
    static int RowAt(HWND wnd, CComboUI* combo, POINT pt);
    static void Paint(HWND wnd, CComboUI* combo);
};

// The window class is registered once, on the first call, through a static initializer; if that
// fails, every Open returns null.
HWND CComboDropWnd::Open(CComboUI* combo) {
    static const ATOM registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_DROPSHADOW;
        wc.lpfnWndProc = &CComboDropWnd::Proc;
        wc.hInstance = CPaintManagerUI::GetInstance();
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kDropClass;
        return ::RegisterClassExW(&wc);
    }();
    CPaintManagerUI* pm = combo->GetManager();
    if (!registered || !pm || !pm->GetPaintWindow()) return nullptr;
    const RECT box = combo->GetPos();
    // The popup sits right under the box in screen coordinates and is as wide as the box. Example:
    // 3 items, 10 drop rows and 24px rows give 3 * 24 + 2 = 74 pixels high.
    POINT origin{box.left, box.bottom};
    ::ClientToScreen(pm->GetPaintWindow(), &origin);
    const int rows = std::min(combo->GetCount(), combo->m_nDropRows);
    const int height = rows * combo->m_nItemHeight + 2;
    HWND wnd = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kDropClass, L"",
                                 WS_POPUP | WS_BORDER, origin.x, origin.y, box.right - box.left, height,
                                 pm->GetPaintWindow(), nullptr, CPaintManagerUI::GetInstance(), nullptr);
    // User data is set only after creation, so messages sent during CreateWindowExW find no combo,
    // which Proc checks for. Showing without activation leaves the parent window active; the
    // capture then routes clicks anywhere on screen here.
    if (!wnd) return nullptr;
    ::SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(combo));
    ::ShowWindow(wnd, SW_SHOWNA);
    ::SetCapture(wnd);
    return wnd;
}

int CComboDropWnd::RowAt(HWND wnd, CComboUI* combo, POINT pt) {
    RECT client{};
    ::GetClientRect(wnd, &client);
    if (!::PtInRect(&client, pt)) return -1;
    // Rows are one item height each from the top: y = 50 with 24px rows gives row 2; points
    // outside the client area or below the last item give -1.
    const int row = pt.y / combo->m_nItemHeight;
    return row < combo->GetCount() ? row : -1;
}

void CComboDropWnd::Paint(HWND wnd, CComboUI* combo) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(wnd, &ps);
    RECT client{};
    ::GetClientRect(wnd, &client);
    const TListInfoUI* info = combo->GetListInfo();
    const int hot = combo->m_nDropHot;
    // Opaque white background and opaque black text are used when the list info leaves them 0. The
    // hot background applies only to an unselected row, and only the first m_nDropRows items are
    // drawn, matching the height Open set.
    render::FillColor(dc, client, info->dwBkColor ? info->dwBkColor : 0xFFFFFFFF);
    for (int i = 0; i < combo->GetCount() && i < combo->m_nDropRows; ++i) {
        const RECT row{0, i * combo->m_nItemHeight, client.right, (i + 1) * combo->m_nItemHeight};
        const bool selected = i == combo->GetCurSel();
        DWORD back = 0;
        if (selected && info->dwSelectedBkColor) back = info->dwSelectedBkColor;
        if (!selected && i == hot && info->dwHotBkColor) back = info->dwHotBkColor;
        if (back) render::FillColor(dc, row, back);
        DWORD color = info->dwTextColor ? info->dwTextColor : 0xFF000000;
        if (selected && info->dwSelectedTextColor) color = info->dwSelectedTextColor;
        RECT text = row;
        text.left += info->rcTextPadding.left;
        text.right -= info->rcTextPadding.right;
        render::DrawText(dc, combo->GetManager(), text, combo->GetItemAt(i)->GetText(), color, info->nFont,
                         info->uTextStyle);
    }
    ::EndPaint(wnd, &ps);
}

LRESULT CALLBACK CComboDropWnd::Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CComboUI* combo = Owner(wnd);
    switch (message) {
        case WM_PAINT:
            if (!combo) break;
            Paint(wnd, combo);
            return 0;
        case WM_MOUSEMOVE:
            if (combo) {
                const int row = RowAt(wnd, combo, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                if (combo->m_nDropHot != row) {
                    combo->m_nDropHot = row;
                    ::InvalidateRect(wnd, nullptr, FALSE);
                }
            }
            return 0;
        case WM_LBUTTONDOWN:
            if (combo) {
                // The row is taken before CloseDrop destroys the window; a click outside the
                // popup, delivered because of the capture, gives -1 and only closes it.
                const int row = RowAt(wnd, combo, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                combo->CloseDrop();  // destroys this window; combo stays
                if (row >= 0) combo->SelectItem(row, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (combo && wParam == VK_ESCAPE) combo->CloseDrop();
            return 0;
        case WM_CAPTURECHANGED:
            // lParam is the window gaining capture, so any other window taking the mouse closes
            // the popup; the ReleaseCapture inside CloseDrop also arrives here, but by then user
            // data is 0.
            if (combo && reinterpret_cast<HWND>(lParam) != wnd) combo->CloseDrop();
            return 0;
        case WM_MOUSEACTIVATE:
            // Clicking the popup never activates it, so the owner window keeps focus and keyboard
            // input.
            return MA_NOACTIVATE;
        default:
            break;
    }
    return ::DefWindowProcW(wnd, message, wParam, lParam);
}

CComboUI::CComboUI()
    : m_hDrop(nullptr), m_nDropHot(-1), m_nDropRows(10), m_nItemHeight(24), m_rcTextPadding{6, 0, 6, 0} {
    GetHeader()->SetVisible(false);
    GetList()->EnableScrollBar(false);
}

CComboUI::~CComboUI() {
    // Closing here keeps the popup from holding a pointer to a destroyed combo.
    CloseDrop();
}

LPCTSTR CComboUI::GetClass() const {
    return L"ComboUI";
}
LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
    return std::wcscmp(pstrName, L"Combo") == 0 ? this : CListUI::GetInterface(pstrName);
}

HWND CComboUI::GetDropWindow() const {
    return m_hDrop;
}

int CComboUI::GetDropItemHeight() const {
    return m_nItemHeight;
}

bool CComboUI::Activate() {
    if (!IsVisible() || !IsEnabled() || GetCount() == 0) return false;
    // Already open counts as success; the hot row is reset so the popup opens with no highlight.
    if (m_hDrop) return true;
    m_nDropHot = -1;
    m_hDrop = CComboDropWnd::Open(this);
    Invalidate();
    return m_hDrop != nullptr;
}

void CComboUI::CloseDrop() {
    HWND drop = m_hDrop;
    if (!drop) return;
    m_hDrop = nullptr;  // first: destroying the window releases its capture, which calls back here
    ::SetWindowLongPtrW(drop, GWLP_USERDATA, 0);
    if (::GetCapture() == drop) ::ReleaseCapture();
    ::DestroyWindow(drop);
    Invalidate();
}

void CComboUI::SetEnabled(bool bEnable) {
    if (!bEnable) CloseDrop();
    CListUI::SetEnabled(bEnable);
}

CControlUI* CComboUI::FindControlAt(POINT pt) {
    // Every point in the box hits the combo itself, never its list items, so all mouse input comes
    // to DoEvent.
    return IsVisible() && ::PtInRect(&m_rcItem, pt) ? this : nullptr;
}

void CComboUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (IsEnabled()) {
                SetFocus();
                if (m_hDrop)
                    CloseDrop();
                else
                    Activate();
            }
            return;
        case UIEVENT_KILLFOCUS:
        case UIEVENT_SETFOCUS:
            CControlUI::DoEvent(event);  // the box knows it has the keyboard: it draws the mark
            return;
        case UIEVENT_KEYDOWN:
            if (event.chKey == VK_ESCAPE || event.chKey == VK_RETURN) {
                CloseDrop();
                return;
            }
            if (event.chKey == VK_F4) {
                Activate();
                return;
            }
            // Other keys go to the list's handling, and an open popup is repainted to show any
            // change.
            CListUI::DoEvent(event);
            if (m_hDrop) ::InvalidateRect(m_hDrop, nullptr, FALSE);
            return;
        case UIEVENT_SCROLLWHEEL:
            return;
        default:
            CControlUI::DoEvent(event);
            return;
    }
}

void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    CDuiString name(pstrName);
    // Values are clamped: a dropboxrows of 0 or non-numeric text becomes 1, and a dropitemheight
    // below 8 becomes 8.
    if (name == L"dropboxrows")
        m_nDropRows = std::max(1, _wtoi(pstrValue));
    else if (name == L"dropitemheight")
        m_nItemHeight = std::max(8, _wtoi(pstrValue));
    else if (name == L"textpadding")
        m_rcTextPadding = render::ParseRect(pstrValue);
    else
        CListUI::SetAttribute(pstrName, pstrValue);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    if (!::IntersectRect(&clip, &rcPaint, &m_rcItem)) return;
    // The box alone: its rows live in the drop-down.
    PaintBkColor(hDC);
    // With no background color set, the box fills white, or light grey while disabled.
    if (m_dwBackColor == 0) render::FillColor(hDC, m_rcItem, IsEnabled() ? 0xFFFFFFFF : 0xFFF2F2F2);
    const TListInfoUI* info = const_cast<CComboUI*>(this)->GetListInfo();
    DWORD color = info->dwTextColor ? info->dwTextColor : 0xFF333333;
    if (!IsEnabled()) color = info->dwDisabledTextColor;
    // The text rectangle leaves kArrowWidth free on the right for the arrow; text is drawn only
    // when the current selection yields an item.
    RECT text = m_rcItem;
    text.left += m_rcTextPadding.left;
    text.right -= m_rcTextPadding.right + kArrowWidth;
    if (CControlUI* selected = GetItemAt(GetCurSel()))
        render::DrawText(hDC, m_pManager, text, selected->GetText(), color, info->nFont,
                         DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // A small arrow pointing down.
    const int cx = m_rcItem.right - kArrowWidth / 2 - 4, cy = (m_rcItem.top + m_rcItem.bottom) / 2;
    // Four one-pixel rows narrowing by two, widths 9, 7, 5, 3; with kArrowWidth 20, cx is 14
    // pixels left of the right edge.
    for (int i = 0; i < 4; ++i)
        render::FillColor(hDC, {cx - 4 + i, cy - 2 + i, cx + 5 - i, cy - 1 + i}, color);
    PaintBorder(hDC);
}

}  // namespace DuiLib
