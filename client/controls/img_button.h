// CImgButton: an owner-drawn button drawn from a horizontal strip of state pictures (normal,
// pressed or checked, hover, disabled), with a tooltip and a checked state. Transparent parts show
// the parent's background picture when it is given.
#pragma once

#include "afxcmn.h"
#include "atlimage.h"
#include "children_on_canvas.h"

// The picture of a strip for a button's state. A strip without that state's picture shows its
// first one rather than nothing.
int StripFrame(bool disabled, bool pressedOrChecked, bool hover, int frameCount);
// Draws that picture of a strip whose pictures are `to`'s size at `to`, blended when it has alpha.
void DrawStripFrame(const CImage& strip, int frame, HDC dc, const RECT& to);

class CImgButton : public CButton, public ParentCanvasDrawn {
public:
    enum Frame { kFrameNormal = 0, kFramePressed = 1, kFrameHover = 2, kFrameDisabled = 3 };

    // Loads the strip (full path), sizes the button to one frame and repaints; always 0.
    int SetImage(const CString& path, int frameCount, CImage* parentBackground, int offsetX, int offsetY);
    // The same with the strip already decoded and premultiplied (nothing shown when it is empty).
    int SetImage(CImage strip, int frameCount, CImage* parentBackground, int offsetX, int offsetY);
    void SetToolTipText(const wchar_t* text);
    void SetChecked(bool checked);
    // What transparent parts show without a parent picture (white unless set): a button on a
    // coloured band shows the band.
    void SetBackColor(COLORREF color) { m_crBack = color; }
    bool IsChecked() const { return m_bChecked; }
    bool HasImage() const { return !m_image.IsNull(); }
    // The parent's picture that transparent parts show; null without one.
    const CImage* ParentBackground() const { return m_pParentBackground; }
    // The frame DrawItem picks for the item state.
    int FrameFor(UINT itemState) const;

    void DrawItem(LPDRAWITEMSTRUCT item) override;
    bool DrawsOnParentCanvas() const override;
    void DrawOnParentCanvas(CDC& dc) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseHover(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    BOOL OnReflectedClicked();

    // Made on the first mouse message or on this call, whichever comes first.
    CToolTipCtrl& ToolTip();

protected:
    CImage m_image;
    bool m_bHover = false;
    bool m_bTracking = false;
    CImage* m_pParentBackground = nullptr;  // not owned
    int m_nFrameCount = 1;
    CToolTipCtrl m_toolTip;
    CString m_tipText;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    bool m_bChecked = false;
    COLORREF m_crBack = RGB(255, 255, 255);

    DECLARE_MESSAGE_MAP()

private:
    void EnsureToolTip();
};
