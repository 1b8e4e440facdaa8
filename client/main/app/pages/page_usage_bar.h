// UsageBar: the overview's vertical count bar, drawn simply (bar colour on a light track) and
// clickable. It stands where the skinned progress control goes once the widgets have it; the
// page uses only Create, SetRange32, SetPos and the click message below.
#pragma once

#include "afxwin.h"

// Sent to the parent on a click: wParam the bar's id.
inline constexpr UINT kUsageBarClickMessage = WM_USER + 30;

class UsageBar : public CStatic {
public:
    BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    void SetRange32(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return pos_; }
    int GetUpper() const { return upper_; }
    // The height of the filled part for a client height; 0 for an empty range.
    int FilledHeight(int height) const;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonUp(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
};
