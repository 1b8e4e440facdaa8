/*
 * Draws the list's header itself. OnLayout forces its height, and PaintTo paints a white strip and
 * each column's text in the settings' font and a fixed grey, aligned as the column's format asks.
 */
#include "skin_header_ctrl.h"

#include "client_setting.h"
#include "memory_dc.h"

BEGIN_MESSAGE_MAP(CSkinHeaderCtrl, CHeaderCtrl)
ON_WM_PAINT()
ON_MESSAGE(HDM_LAYOUT, &CSkinHeaderCtrl::OnLayout)
ON_WM_SETCURSOR()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CSkinHeaderCtrl::CSkinHeaderCtrl() {
    // Point fonts take tenths of a point: a list font size of 10 gives 100, a 10-point font.
    m_font.CreatePointFont(g_clientSetting.listFontSize * 10, L"微软雅黑");
}

LRESULT CSkinHeaderCtrl::OnLayout(WPARAM, LPARAM lParam) {
    // The default layout runs first; its result is then overridden so that the header is 40 pixels
    // high and the list's area starts right below it.
    const LRESULT result = Default();
    auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
    if (layout && layout->pwpos && layout->prc) {
        layout->pwpos->cy = kHeight;
        layout->prc->top = layout->pwpos->y + kHeight;
    }
    return result;
}

void CSkinHeaderCtrl::OnPaint() {
    CPaintDC dc(this);
    PaintTo(dc);
}

void CSkinHeaderCtrl::PaintTo(CDC& dc) {
    CRect client;
    GetClientRect(&client);
    CMemoryDC mem(&dc, client);
    mem.FillSolidRect(&client, RGB(255, 255, 255));
    HGDIOBJ oldFont = mem.SelectObject(&m_font);
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(kTextColor);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_FORMAT;
        item.pszText = text;
        item.cchTextMax = 255;
        CRect r;
        // A column whose text or rectangle cannot be read is skipped; 255 leaves room for the
        // terminator in the 256-wide buffer.
        if (!GetItem(i, &item) || !Header_GetItemRect(m_hWnd, i, &r)) continue;
        r.DeflateRect(10, 1);
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if ((item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER) {
            format |= DT_CENTER;
        } else if ((item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT) {
            format |= DT_RIGHT;
        }
        mem.DrawText(text, &r, format);
    }
    mem.SelectObject(oldFont);
}
