// Drawing and parsing helpers of the controls (inside DuiLib.dll only).
#pragma once

#include <windows.h>
// GDI+ headers need min and max, which NOMINMAX hides.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <memory>

#include "duilib/ui_string.h"
#include "win/handles.h"

namespace DuiLib {

class CPaintManagerUI;

struct TImageInfo {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    int width = 0;
    int height = 0;
};

struct TFontEntry {
    int id = -1;
    nqx::win::UniqueFont font;
    TEXTMETRICW metrics = {};
    CDuiString face;
    int size = 0;
    bool bold = false, underline = false, italic = false;
};

namespace render {

// Starts GDI+ once for the process (on first use, never from DllMain).
void EnsureGdiplus();

DWORD ParseColor(LPCTSTR value);  // "#AARRGGBB" or "#RRGGBB" (opaque)
RECT ParseRect(LPCTSTR value);    // "l,t,r,b"
SIZE ParseSize(LPCTSTR value);    // "cx,cy"
bool ParseBool(LPCTSTR value);    // "true"
UINT ParseAlign(LPCTSTR value, UINT old, bool vertical);

void FillColor(HDC dc, const RECT& rc, DWORD argb);
void DrawBorder(HDC dc, const RECT& rc, DWORD argb, int size, SIZE round);
// An image description into rcItem; clipped to rcPaint.
bool DrawImageString(HDC dc, CPaintManagerUI* pm, const RECT& rcItem, const RECT& rcPaint, LPCTSTR image,
                     LPCTSTR modify);
// Plain text with DrawText flags; colour 0xAARRGGBB (alpha ignored); font id of the manager (-1: default).
void DrawText(HDC dc, CPaintManagerUI* pm, RECT rc, LPCTSTR text, DWORD argb, int font, UINT style);
// Text with the tags <b>, <i>, <u>, <c #RRGGBB>, <f id>, <x N> (N pixels of space) and <n> (new line).
void DrawHtmlText(HDC dc, CPaintManagerUI* pm, RECT rc, LPCTSTR text, DWORD argb, int font, UINT style);
// The text with its tags removed, as a person reads it.
CDuiString StripHtml(LPCTSTR text);
void DrawFocusCue(HDC dc, RECT rc);

}  // namespace render
}  // namespace DuiLib
