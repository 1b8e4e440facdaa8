// CButtonEx: an owner-drawn text button with rounded corners, drawn in colours per state (normal,
// hover, pressed, disabled). The template gives the button BS_OWNERDRAW.
#pragma once

#include "afxwin.h"
#include "children_on_canvas.h"

class CButtonEx : public CButton, public ParentCanvasDrawn {
public:
    enum State { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

    CButtonEx();

    void SetText(const CString& caption);
    // The dialogs' Cancel scheme: black text and border, white text on hover and press (over the
    // blue fills), grey when disabled; the fills stay.
    void SetCancelColours();
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    bool DrawsOnParentCanvas() const override;
    void DrawOnParentCanvas(CDC& dc) override;

    int OnCreate(LPCREATESTRUCT cs);
    // A new window text is the caption from then on, drawn at once.
    LRESULT OnSetText(WPARAM, LPARAM);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);

    int GetDrawState() const { return m_nState; }

    CFont m_font;
    CString m_strCaption;
    int m_nState = kNormal;
    bool m_bMouseDown = false;
    // Users change the colours directly. Fill and text colours are in the order normal, hover,
    // pressed, disabled; border colours in the order normal, pressed, hover, disabled.
    COLORREF m_crFill[4];
    COLORREF m_crText[4];
    COLORREF m_crBorder[4];
    bool m_bCaptured = false;
    RECT m_rcItem{};
    bool m_bSelected = false;
    bool m_bFlat = false;

    DECLARE_MESSAGE_MAP()
};
