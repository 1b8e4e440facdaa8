/*
 * Draws a vertical bar that fills upward from the bottom in proportion to the position within the
 * range, and repaints after every range or position change. A left-button release posts
 * kUsageBarClickMessage to the parent with the bar's control id.
 */
#include "page_usage_bar.h"

#include <algorithm>
#include <cstdint>

BEGIN_MESSAGE_MAP(UsageBar, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

BOOL UsageBar::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CStatic::Create(L"", WS_CHILD | SS_NOTIFY | WS_DISABLED, rect, parent, id);
}

void UsageBar::SetRange32(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    if (m_hWnd) Invalidate(FALSE);
}

void UsageBar::SetPos(int pos) {
    pos_ = pos;
    if (m_hWnd) Invalidate(FALSE);
}

int UsageBar::FilledHeight(int height) const {
    // The span is worked in 64 bits. For example, lower 0, upper 100, pos 37 and height 200 give
    // 37*200/100 = 74 filled pixels; a pos of 150 is clamped to 100 and fills all 200.
    const int64_t span = static_cast<int64_t>(upper_) - lower_;
    if (span <= 0 || height <= 0) return 0;
    const int64_t value = std::clamp<int64_t>(static_cast<int64_t>(pos_) - lower_, 0, span);
    return static_cast<int>(value * height / span);
}

void UsageBar::OnPaint() {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(244, 244, 244));
    const int filled = FilledHeight(r.Height());
    if (filled > 0) dc.FillSolidRect(0, r.bottom - filled, r.Width(), filled, RGB(0, 153, 255));
}

void UsageBar::OnLButtonUp(UINT, CPoint) {
    if (CWnd* parent = GetParent()) parent->PostMessage(kUsageBarClickMessage, GetDlgCtrlID(), 0);
}
