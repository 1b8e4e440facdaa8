/*
 * Draws a report list whose rows are owner-drawn cell by cell. For each row, DrawItem walks the
 * header's columns. GetCellData fills one shared draw record with defaults and selection state,
 * then lets the parent change it through WM_LIST_DATA, and DrawCell paints that record. Mouse
 * moves keep m_nHotRow, the row under the cursor, and invalidate rows when it changes so they
 * repaint with the hot background. OnPaint paints the whole list into a memory bitmap over the
 * settings' background colour. SkinHeader attaches the skinned header once, either from WM_CREATE
 * or from the first later message of a list bound to an existing window.
 */
#include "list_ctrl_ex.h"

#include <algorithm>
#include <iterator>

#include "client_setting.h"
#include "memory_dc.h"

namespace {

// Maps CLR_DEFAULT to the given system colour and passes any other value through; e.g. a cell left
// at CLR_DEFAULT with COLOR_WINDOWTEXT draws in the system's window text colour.
COLORREF OrSystem(COLORREF color, int systemColor) {
    return color == CLR_DEFAULT ? ::GetSysColor(systemColor) : color;
}

}  // namespace

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
// Columns keep their widths: dragging or double-clicking a divider does nothing.
if (message == WM_NOTIFY && lParam && m_header.m_hWnd &&
    reinterpret_cast<NMHDR*>(lParam)->hwndFrom == m_header.m_hWnd) {
    switch (reinterpret_cast<NMHDR*>(lParam)->code) {
        case HDN_BEGINTRACKW:
        case HDN_BEGINTRACKA:
        case HDN_DIVIDERDBLCLICKW:
        case HDN_DIVIDERDBLCLICKA:
            *pResult = 1;
            return TRUE;
        default:
            break;
    }
}
END_MESSAGE_MAP()

CListCtrlEx::CListCtrlEx() : m_cell(std::make_unique<tagLISTCELLDATA>()) {}

CListCtrlEx::~CListCtrlEx() {
    if (m_rowHeight) ::ImageList_Destroy(m_rowHeight);
}

// A list attached to an existing window never sees WM_CREATE, so the header is skinned at its
// first message other than the create and destroy ones; once m_header has a window this condition
// is false.
LRESULT CListCtrlEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_header.m_hWnd && message != WM_NCCREATE && message != WM_CREATE && message != WM_DESTROY &&
        message != WM_NCDESTROY)
        SkinHeader();
    return CListCtrl::WindowProc(message, wParam, lParam);
}

int CListCtrlEx::OnCreate(LPCREATESTRUCT) {
    // The list makes its header during default creation, so skinning waits until Default has run
    // and returned 0; -1 means creation failed and nothing is skinned.
    const int result = static_cast<int>(Default());
    if (result == 0) SkinHeader();
    return result;
}

void CListCtrlEx::SkinHeader() {
    // Later calls return here; a failed subclass leaves m_header without a window, so WindowProc
    // tries again at the next message.
    if (m_header.m_hWnd) return;
    HWND header = ListView_GetHeader(m_hWnd);
    if (!header || !m_header.SubclassWindow(header)) return;
    // The list asks its parent for the row height (WM_MEASUREITEM), which a parent that does
    // not pass it on answers with the font's height. An image list one pixel lower than a row
    // (the list adds that pixel) holds the rows at 40 pixels whatever the parent does.
    if (!m_rowHeight) {
        m_rowHeight = ::ImageList_Create(1, kRowHeight - 1, ILC_COLOR32, 1, 0);
        if (m_rowHeight) ListView_SetImageList(m_hWnd, m_rowHeight, LVSIL_SMALL);
    }
    // Lays the header out again at its own height.
    SetWindowPos(nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL CListCtrlEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // WM_DRAWITEM and WM_MEASUREITEM come back reflected from the parent; answering them here
    // keeps the drawing in the list and sets every row to kRowHeight.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        *pResult = TRUE;
        return TRUE;
    }
    if (message == WM_MEASUREITEM) {
        MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        *pResult = TRUE;
        return TRUE;
    }
    return CListCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

// Every query reuses the one record in m_cell, so a pointer from an earlier call now shows this
// cell. Defaults and settings are written first and the parent's WM_LIST_DATA handler runs last,
// so the parent can override any field, selected and hot included.
tagLISTCELLDATA* CListCtrlEx::GetCellData(int row, int column) {
    tagLISTCELLDATA& cell = *m_cell;
    cell = tagLISTCELLDATA();
    cell.fontSize = g_clientSetting.listItemFontSize;
    cell.textColor = g_clientSetting.listTextColor;
    cell.hotTextColor = g_clientSetting.listHotTextColor;
    cell.selectedBackColorNoFocus = g_clientSetting.listSelectedBackColor;
    cell.row = row;
    cell.column = column;
    const bool fullRow = (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0;
    const bool shown = ::GetFocus() == m_hWnd || (GetStyle() & LVS_SHOWSELALWAYS);
    // A cell counts as selected in column 0 only, unless full-row selection is on, and only while
    // the list has focus or LVS_SHOWSELALWAYS; e.g. column 2 of a selected row without
    // LVS_EX_FULLROWSELECT draws unselected.
    cell.selected = (ListView_GetItemState(m_hWnd, row, LVIS_SELECTED) & LVIS_SELECTED) &&
                    (column == 0 || fullRow) && shown;
    cell.hot = row == ListView_GetHotItem(m_hWnd);
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    // The header item's alignment becomes the DrawText alignment; a left-aligned column or a
    // failed query adds nothing, since DT_LEFT is 0.
    if (m_header.m_hWnd ? m_header.GetItem(column, &item)
                        : Header_GetItem(ListView_GetHeader(m_hWnd), column, &item)) {
        if ((item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER) {
            cell.format |= DT_CENTER;
        } else if ((item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT) {
            cell.format |= DT_RIGHT;
        }
    }
    ::SendMessageW(::GetParent(m_hWnd), WM_LIST_DATA, reinterpret_cast<WPARAM>(m_hWnd),
                   reinterpret_cast<LPARAM>(&cell));
    return &cell;
}

void CListCtrlEx::DrawItem(LPDRAWITEMSTRUCT item) {
    CDC dc(item->hDC);
    const CRect row = item->rcItem;
    // The bottom pixel row keeps the background painted under the list: the separator line.
    dc.FillSolidRect(row.left, row.top, row.Width(), row.Height() - 1, RGB(255, 255, 255));
    // Cells are drawn in header index order; with no header, only the white fill is drawn.
    HWND header = ListView_GetHeader(m_hWnd);
    const int columns = header ? Header_GetItemCount(header) : 0;
    for (int column = 0; column < columns; ++column) DrawCell(dc, *GetCellData(int(item->itemID), column));
}

void CListCtrlEx::DrawCell(CDC& dc, const tagLISTCELLDATA& cell) {
    CRect r;
    // A cell whose rectangle the list can't report is not drawn.
    if (!ListView_GetSubItemRect(m_hWnd, cell.row, cell.column, LVIR_LABEL, &r)) return;
    // Column 0's label rectangle starts right of the small-image area, which the 1-pixel-wide
    // image list occupies; moving its left edge to the header item's left lets the cell's fill
    // cover that gap.
    if (cell.column == 0) {
        CRect first;
        if (Header_GetItemRect(ListView_GetHeader(m_hWnd), 0, &first)) r.left = first.left;
    }
    const int saved = dc.SaveDC();
    CFont font;
    LOGFONTW lf{};
    wchar_t face[LF_FACESIZE] = {};
    static_assert(sizeof(face) >= sizeof(cell.face));
    // Copies all but the last character of face into a zeroed buffer, so the name passed on stays
    // terminated even if the parent filled every character.
    std::copy(std::begin(cell.face), std::end(cell.face) - 1, face);  // ends in a terminator
    // CreatePointFont takes tenths of a point: a fontSize of 9 becomes 90.
    font.CreatePointFont(cell.fontSize * 10, face);
    font.GetLogFont(&lf);
    lf.lfWeight = cell.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = cell.italic ? TRUE : FALSE;
    font.CreateFontIndirect(&lf);
    dc.SelectObject(&font);

    CString text = cell.text;
    // DrawText would read a single & as a mnemonic prefix and underline the next character;
    // doubling shows it as typed, e.g. "A&B" becomes "A&&B".
    text.Replace(L"&", L"&&");

    const bool focused = ::GetFocus() == m_hWnd;
    COLORREF textColor;
    if (cell.selected && !cell.noSelection) {
        textColor = focused ? OrSystem(cell.selectedTextColor, COLOR_HIGHLIGHTTEXT)
                            : OrSystem(cell.hotTextColor, COLOR_WINDOWTEXT);
    } else if (cell.hot) {
        textColor = OrSystem(cell.hotTextColor, COLOR_HOTLIGHT);
    } else {
        textColor = OrSystem(cell.textColor, COLOR_WINDOWTEXT);
    }
    // The mouse's hot row (m_nHotRow, which can differ from the control's hot item in cell.hot)
    // gets hotBackColor unless selected; an unselected cell, or a call with noSelection true, gets
    // backColor; otherwise the selection colour for the current focus state.
    const auto background = [&](bool noSelection) {
        if (cell.row == m_nHotRow && !cell.selected) return cell.hotBackColor;
        if (!cell.selected || noSelection) return cell.backColor;
        return focused ? OrSystem(cell.selectedBackColor, COLOR_HIGHLIGHT)
                       : OrSystem(cell.selectedBackColorNoFocus, COLOR_BTNFACE);
    };
    const bool fullRow = (GetExtendedStyle() & LVS_EX_FULLROWSELECT) != 0;
    // Without full-row selection the cell fill uses the unselected colour, and only the opaque
    // text background set below carries the selection colour, so a selected column 0 is
    // highlighted just behind its text.
    const COLORREF fill = background(cell.noSelection || !fullRow);
    if (fill != CLR_NONE) dc.FillSolidRect(r.left, r.top, r.Width(), r.Height() - 1, fill);

    if (cell.progressMax > 0) {
        // A bar inside the cell's frame margin, the text centred over it.
        CRect bar = r;
        bar.DeflateRect(cell.progressFrame, cell.progressFrame);
        if (bar.Width() > 0 && bar.Height() > 0) {
            dc.FillSolidRect(&bar, ::GetSysColor(COLOR_BTNFACE));
            // The value is clamped to 0..progressMax and the product is taken in 64 bits so it
            // can't overflow; e.g. a 200-pixel bar with value 30 of max 120 fills 200 * 30 / 120 =
            // 50 pixels.
            const int value = cell.progressValue < 0 ? 0 : std::min(cell.progressValue, cell.progressMax);
            const int filled =
                static_cast<int>(static_cast<long long>(bar.Width()) * value / cell.progressMax);
            dc.FillSolidRect(bar.left, bar.top, filled, bar.Height(),
                             OrSystem(cell.progressColor, COLOR_HIGHLIGHT));
        }
        textColor = OrSystem(cell.progressTextColor, COLOR_WINDOWTEXT);
    }

    // Link cells draw in the plain text colour on a transparent background, whatever their
    // selection, hot or progress state.
    if (cell.link) {
        dc.SetTextColor(OrSystem(cell.textColor, COLOR_WINDOWTEXT));
        dc.SetBkMode(TRANSPARENT);
    } else {
        dc.SetTextColor(textColor);
        const COLORREF back = background(cell.noSelection);
        // Progress cells keep a transparent text background so the text doesn't cover the bar.
        if (back == CLR_NONE || cell.progressMax > 0) {
            dc.SetBkMode(TRANSPARENT);
        } else {
            dc.SetBkMode(OPAQUE);
            dc.SetBkColor(back);
        }
    }
    // Insets the text 5 pixels on the left, 1 on the right and 3 above and below; e.g. a cell from
    // x 0 to 100 and y 0 to 39 draws its text within x 5..97 and y 3..36.
    r.OffsetRect(2, 0);
    r.DeflateRect(3, 3);
    // A progress cell's text is always centred; DT_RIGHT is cleared so it can't compete with
    // DT_CENTER.
    dc.DrawText(text, &r, cell.progressMax > 0 ? (cell.format & ~UINT(DT_RIGHT)) | DT_CENTER : cell.format);
    dc.RestoreDC(saved);
}

void CListCtrlEx::OnPaint() {
    // Everything is drawn into a bitmap of the whole client area, and the CMemoryDC destructor
    // copies it to the screen in one blit, so the background fill never flickers through.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CMemoryDC mem(&dc, client);
    // The header is clipped out of the paint DC, so the final copy doesn't paint over the header
    // window.
    if (m_header.m_hWnd && m_header.IsWindowVisible()) {
        CRect header;
        m_header.GetWindowRect(&header);
        ScreenToClient(&header);
        ::ExcludeClipRect(dc.m_hDC, header.left, header.top, header.right, header.bottom);
    }
    CRect clip;
    ::GetClipBox(mem.m_hDC, &clip);
    const COLORREF background = g_clientSetting.backgroundColor;
    mem.FillSolidRect(&clip, background);
    // Giving the list's text background the same colour keeps its default drawing from leaving
    // boxes of another colour behind text.
    ListView_SetTextBkColor(m_hWnd, background);
    // The list view draws into the DC passed in wParam, here the memory DC; owner-drawn rows reach
    // DrawItem during this call.
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(mem.m_hDC), 0);
}

void CListCtrlEx::OnMouseMove(UINT, CPoint point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    const int row = ListView_HitTest(m_hWnd, &hit);
    // Only a change of row repaints: the old and the new hot row are invalidated so DrawCell swaps
    // their hotBackColor; a hit test that finds no row gives -1, which clears the hot row.
    if (row != m_nHotRow) {
        CRect r;
        if (m_nHotRow >= 0 && ListView_GetItemRect(m_hWnd, m_nHotRow, &r, LVIR_BOUNDS))
            InvalidateRect(&r, TRUE);
        m_nHotRow = row;
        if (row >= 0 && ListView_GetItemRect(m_hWnd, row, &r, LVIR_BOUNDS)) InvalidateRect(&r, TRUE);
    }
    // WM_MOUSELEAVE is requested once per entry; OnMouseLeave clears m_bTracking so the next move
    // asks again.
    if (!m_bTracking) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hWnd, 0};
        m_bTracking = ::TrackMouseEvent(&track) != FALSE;
    }
    // Default lets the list run its own hot tracking, which sets the hot item that GetCellData
    // reads into cell.hot.
    Default();
}

void CListCtrlEx::OnMouseLeave() {
    m_bTracking = false;
    CRect r;
    if (m_nHotRow >= 0 && ListView_GetItemRect(m_hWnd, m_nHotRow, &r, LVIR_BOUNDS)) InvalidateRect(&r, TRUE);
    m_nHotRow = -1;
}

void CListCtrlEx::OnLButtonDown(UINT, CPoint point) {
    LVHITTESTINFO hit{};
    hit.pt = point;
    ListView_SubItemHitTest(m_hWnd, &hit);
    // A click on no row only takes the focus; Default is skipped, so the list's own click
    // handling, such as clearing the selection, doesn't run.
    if (hit.iItem < 0) {
        SetFocus();
        return;
    }
    Default();
    // The link test runs after Default, once the list has handled the click; the parent gets the
    // row and column of a click anywhere in a link cell.
    if (hit.iSubItem >= 0 && GetCellData(hit.iItem, hit.iSubItem)->link)
        ::SendMessageW(::GetParent(m_hWnd), WM_LIST_LINK_CLICK, static_cast<WPARAM>(hit.iItem), hit.iSubItem);
}
