/*
 * Paints a progress bar itself through a memory DC: GetBarText builds the caption, and PaintTo
 * draws the sunken edge, the background, the filled part and the caption, horizontally or
 * vertically as the style says. The mouse handlers let it act as a button: a hand cursor while
 * m_bClickable is set, and a WM_PROGRESSEX_CLICK on each left press.
 */
#include "progress_ctrl_ex.h"

#include <algorithm>

#include "memory_dc.h"

BEGIN_MESSAGE_MAP(CProgressCtrlEx, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CString CProgressCtrlEx::GetBarText() const {
    CString text = GetWindowText();
    if (m_bShowPercent) {
        PBRANGE range{};
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
        const int pos = GetPos();
        // Percent of the upper bound, not of the range; an upper bound of 0 shows 0.
        const int percent =
            range.iHigh != 0 ? static_cast<int>(static_cast<long long>(pos) * 100 / range.iHigh) : 0;
        CString number;
        // With range 0..200 and position 50 the number reads 25%; with range 50..150 and position
        // 100 it reads 66%, because the percentage is taken of the upper bound.
        number.Format(L"%d%%   ", percent);
        text += number;
    }
    return text;
}

void CProgressCtrlEx::OnPaint() {
    CPaintDC dc(this);
    PaintTo(dc);
}

void CProgressCtrlEx::PaintTo(CDC& dc) {
    CRect client;
    GetClientRect(&client);
    CMemoryDC mem(&dc, client);
    // The memory DC starts from what the target DC holds, so whatever is not painted below keeps
    // its look.
    mem.BitBlt(0, 0, client.Width(), client.Height(), &dc, 0, 0, SRCCOPY);

    PBRANGE range{};
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int pos = GetPos();
    const bool vertical = (GetStyle() & PBS_VERTICAL) != 0;

    HFONT font = nullptr;
    if (CWnd* parent = GetParent()) font = parent->GetFontHandle();
    if (vertical) {
        // The rotated font is built once, from the parent's font at that time, and reused on later
        // paints.
        if (!m_fontVertical.m_hObject) {
            LOGFONTW lf{};
            ::GetObjectW(font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT), sizeof(lf),
                         &lf);
            // 900 tenths of a degree turn the text by 90 degrees, so it runs from bottom to top.
            lf.lfEscapement = lf.lfOrientation = 900;
            m_fontVertical.CreateFontIndirect(&lf);
        }
        font = m_fontVertical;
    }
    HGDIOBJ oldFont = font ? mem.SelectObject(font) : nullptr;

    ::DrawEdge(mem.m_hDC, &client, EDGE_SUNKEN, BF_FLAT | BF_RECT);
    CRect inner = client;
    inner.DeflateRect(1, 1);
    mem.FillSolidRect(&inner, m_crBack);

    const CString text = GetBarText();
    const CSize extent = mem.GetTextExtent(text);
    // A range without width shows an empty bar rather than dividing by zero.
    const long long span = static_cast<long long>(range.iHigh) - range.iLow;
    const long long done = span > 0 ? std::clamp<long long>(pos - range.iLow, 0, span) : 0;
    CRect filled = inner;
    int x = inner.left, y = inner.top;
    if (!vertical) {
        // For example, with an inner width of 200, a range of 0..100 and position 30, done is 30
        // and the fill reaches 60 pixels from the left.
        filled.right = inner.left + (span > 0 ? static_cast<int>(inner.Width() * done / span) : 0);
        if (m_nTextAlign == kAlignCenter) {
            x = inner.left + (inner.Width() - extent.cx) / 2;
        } else if (m_nTextAlign == kAlignEnd) {
            x = inner.right - extent.cx;
        }
        y = inner.top + (inner.Height() - extent.cy) / 2 - 1;
    } else {
        filled.top = inner.bottom - (span > 0 ? static_cast<int>(inner.Height() * done / span) : 0);
        // Rotated text's height lies across the bar, so extent.cy centres it horizontally and
        // extent.cx is its length along the bar; y is where the text starts, at its lower end.
        x = inner.left + (inner.Width() - extent.cy) / 2;
        if (m_nTextAlign == kAlignStart) {
            y = inner.bottom;
        } else if (m_nTextAlign == kAlignCenter) {
            y = inner.bottom - (inner.Height() - extent.cx) / 2;
        } else {
            y = inner.top + extent.cx;
        }
    }
    mem.FillSolidRect(&filled, m_crBar);

    // The whole text in the normal colour, then the part over the bar again in the bar's text
    // colour, clipped to the bar.
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(m_crText);
    ::ExtTextOutW(mem.m_hDC, x, y, 0, nullptr, text, text.GetLength(), nullptr);
    mem.SetTextColor(m_crTextOnBar);
    ::ExtTextOutW(mem.m_hDC, x, y, ETO_CLIPPED, &filled, text, text.GetLength(), nullptr);
    if (oldFont) mem.SelectObject(oldFont);
}

void CProgressCtrlEx::OnMouseMove(UINT, CPoint) {
    if (m_bClickable) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return;
    }
    Default();
}

void CProgressCtrlEx::OnLButtonDown(UINT, CPoint) {
    HWND parent = ::GetParent(m_hWnd);
    HWND grandparent = parent ? ::GetParent(parent) : nullptr;
    // The notify window is looked up anew on each press.
    m_hNotifyWnd = grandparent ? grandparent : parent;
    if (m_hNotifyWnd)
        ::SendMessageW(m_hNotifyWnd, WM_PROGRESSEX_CLICK, static_cast<WPARAM>(GetDlgCtrlID()), 0);
    Default();
}
