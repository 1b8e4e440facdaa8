// CStaticEx: a static that paints its own text in its own font and colour, a few frame and line
// styles, or a picture file named by its window text (SS_BITMAP).
#pragma once

#include "afxwin.h"
#include "atlimage.h"
#include "children_on_canvas.h"

class CStaticEx : public CStatic, public ParentCanvasDrawn {
public:
    CStaticEx();

    // The font becomes the point font of size * 10 tenths of the face; repaints.
    void SetTextFont(const CString& face, int size, COLORREF color);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    LRESULT OnSetText(WPARAM, LPARAM);

    // A picture static (SS_BITMAP) shows the file at path, sized to the picture without moving
    // (0 x 0 when it does not load).
    void SetPicture(const CString& path);
    // A picture static's file (its text) decoded and premultiplied elsewhere: shown as if loaded
    // here. An empty picture leaves the loading to the first paint.
    void AdoptPicture(CImage picture);

    // Paints into the DC as WM_PAINT does (also used to paint into a picture).
    void PaintTo(CDC& dc);
    bool DrawsOnParentCanvas() const override { return true; }
    void DrawOnParentCanvas(CDC& dc) override { PaintTo(dc); }

    CFont m_font;
    COLORREF m_crText = RGB(0, 0, 0);
    CBrush m_brushBack;
    // A text drawn on m_brushBack instead of over whatever lies behind: for labels on a plain
    // band whose parent clips its children, where a new text would otherwise land on the old one.
    bool m_bOpaqueText = false;
    CImage m_image;

    DECLARE_MESSAGE_MAP()

private:
    void LoadPicture();
    bool imageTried_ = false;
};
