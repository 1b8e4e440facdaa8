// CMemoryDC: draws into a bitmap the size of a rectangle and copies it to the target DC when it
// goes, so a control paints without flicker. Users pass client rectangles (origin 0, 0).
#pragma once

#include "afxwin.h"

class CMemoryDC : public CDC {
public:
    CMemoryDC(CDC* target, const CRect& rect);
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;
    // Copies the bitmap to the target at the rectangle, then puts the old bitmap back.
    ~CMemoryDC() override;

private:
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    CDC* m_pDC;
    CRect m_rect;
};
