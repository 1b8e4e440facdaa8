/*
 * Parses skin attribute strings (colours, rectangles, sizes, booleans, alignments) and draws on a
 * device context: solid fills, antialiased borders, nine-slice images described by key='value'
 * strings, plain text, and a small markup text with the tags b, i, u, c, f, x and n. The drawers
 * that use GDI+ (FillColor, DrawBorder, DrawImageString) first call EnsureGdiplus, which starts
 * GDI+ once per process. Pictures and fonts come from the CPaintManagerUI passed in: GetImage
 * loads a file once, GetFont maps a font id to a handle. Markup text is split by ParseHtml into
 * styled runs, which both StripHtml and DrawHtmlText read; DrawHtmlText measures the runs into
 * lines before placing them by the alignment flags.
 */
#include "duilib/ui_render.h"

#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

#include "duilib/ui_manager.h"
#include "win/handles.h"

namespace DuiLib {

namespace render {

void EnsureGdiplus() {
    // GDI+ stays up until the process ends: its shutdown must not run under the loader lock.
    static std::once_flag once;
    // std::call_once runs the startup a single time even when several threads draw at once; the
    // token is dropped, so no shutdown call is ever made.
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
    });
}

// Leading spaces and '#' are skipped and the rest is read as hex. When six or fewer digits were
// read, the alpha byte is forced to opaque: "#FF0000" gives 0xFFFF0000, while "80FF0000" keeps
// alpha 0x80. A string with no hex digits reads zero digits and so gives opaque black, 0xFF000000.
DWORD ParseColor(LPCTSTR value) {
    if (!value) return 0;
    while (*value == L' ' || *value == L'#') ++value;
    wchar_t* end = nullptr;
    unsigned long v = std::wcstoul(value, &end, 16);
    if (end - value <= 6) v |= 0xFF000000UL;
    return static_cast<DWORD>(v);
}

// Reads up to four comma-separated decimal numbers and stops at the first place where no comma
// follows, leaving the rest zero: "1,2" gives {1,2,0,0}. The const_cast only satisfies wcstol's
// end-pointer type; the string is never written.
RECT ParseRect(LPCTSTR value) {
    RECT rc = {0, 0, 0, 0};
    if (!value) return rc;
    wchar_t* p = const_cast<wchar_t*>(value);
    rc.left = std::wcstol(p, &p, 10);
    if (*p == L',') rc.top = std::wcstol(p + 1, &p, 10);
    if (*p == L',') rc.right = std::wcstol(p + 1, &p, 10);
    if (*p == L',') rc.bottom = std::wcstol(p + 1, &p, 10);
    return rc;
}

// Same scheme with two numbers: "30" gives {30,0}.
SIZE ParseSize(LPCTSTR value) {
    SIZE sz = {0, 0};
    if (!value) return sz;
    wchar_t* p = const_cast<wchar_t*>(value);
    sz.cx = std::wcstol(p, &p, 10);
    if (*p == L',') sz.cy = std::wcstol(p + 1, &p, 10);
    return sz;
}

// Only a case-insensitive "true" counts; null and any other text are false.
bool ParseBool(LPCTSTR value) {
    return value && _wcsicmp(value, L"true") == 0;
}

// Clears the three flags of one axis and keeps every other bit of old. The match is by substring,
// and "left" (or "top") is tested first. Any other text centres: horizontal "middle" on
// DT_LEFT|DT_TOP gives DT_CENTER|DT_TOP.
UINT ParseAlign(LPCTSTR value, UINT old, bool vertical) {
    CDuiString v(value);
    if (vertical) {
        old &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        if (v.Find(L"top") >= 0) return old | DT_TOP;
        if (v.Find(L"bottom") >= 0) return old | DT_BOTTOM;
        return old | DT_VCENTER;
    }
    old &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (v.Find(L"left") >= 0) return old | DT_LEFT;
    if (v.Find(L"right") >= 0) return old | DT_RIGHT;
    return old | DT_CENTER;
}

namespace {

// Splits 0xAARRGGBB into the alpha, red, green and blue bytes that Gdiplus::Color takes.
Gdiplus::Color Argb(DWORD argb) {
    return Gdiplus::Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16),
                          static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// Drops the alpha byte; GDI text colours have none.
COLORREF ToColorRef(DWORD argb) {
    return RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

// rx and ry are the width and height of each corner ellipse, clamped to the rectangle. A
// non-positive value on either axis gives square corners. The arcs go clockwise from the top-left
// corner.
void AddRoundRect(Gdiplus::GraphicsPath& path, const Gdiplus::RectF& r, float rx, float ry) {
    if (rx <= 0 || ry <= 0) {
        path.AddRectangle(r);
        return;
    }
    float dx = std::min(rx, r.Width), dy = std::min(ry, r.Height);
    path.AddArc(r.X, r.Y, dx, dy, 180, 90);
    path.AddArc(r.X + r.Width - dx, r.Y, dx, dy, 270, 90);
    path.AddArc(r.X + r.Width - dx, r.Y + r.Height - dy, dx, dy, 0, 90);
    path.AddArc(r.X, r.Y + r.Height - dy, dx, dy, 90, 90);
    path.CloseFigure();
}

// key='value' pairs of an image description.
CDuiString ImageAttribute(const CDuiString& desc, LPCTSTR key) {
    CDuiString pattern(key);
    pattern += L"='";
    int at = desc.Find(pattern);
    while (at > 0 && desc[at - 1] != L' ' && desc[at - 1] != L'\'') at = desc.Find(pattern, at + 1);
    // A match counts only at the start, after a space or after a quote, so "file='" is not found
    // inside "xfile='". A value with no closing quote reads as empty.
    if (at < 0) return CDuiString();
    int start = at + pattern.GetLength();
    int end = desc.Find(L'\'', start);
    if (end < 0) return CDuiString();
    return desc.Mid(start, end - start);
}

}  // namespace

// Fully transparent colours draw nothing; any other alpha is blended by GDI+.
void FillColor(HDC dc, const RECT& rc, DWORD argb) {
    if ((argb >> 24) == 0) return;
    EnsureGdiplus();
    Gdiplus::Graphics g(dc);
    Gdiplus::SolidBrush brush(Argb(argb));
    g.FillRectangle(&brush, static_cast<INT>(rc.left), static_cast<INT>(rc.top),
                    static_cast<INT>(rc.right - rc.left), static_cast<INT>(rc.bottom - rc.top));
}

void DrawBorder(HDC dc, const RECT& rc, DWORD argb, int size, SIZE round) {
    if (size <= 0 || (argb >> 24) == 0) return;
    EnsureGdiplus();
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::Pen pen(Argb(argb), static_cast<Gdiplus::REAL>(size));
    // GDI+ puts pixel centres on whole coordinates: a pen centred (size - 1) / 2 inside the edge covers
    // exactly the control's outer pixels. Half a pixel further in, the outline moved one pixel right
    // and down, and a row or column clipped it at its bottom (the control's last row went missing).
    float half = (size - 1) / 2.0f;
    // Example: size 1 on {0,0,10,10} gives half 0 and RectF(0,0,9,9), so the pen covers pixel
    // columns 0 and 9. Size 3 gives RectF(1,1,7,7), and the pen covers 0..2 and 7..9.
    Gdiplus::RectF r(rc.left + half, rc.top + half, rc.right - rc.left - size, rc.bottom - rc.top - size);
    Gdiplus::GraphicsPath path;
    AddRoundRect(path, r, static_cast<float>(round.cx), static_cast<float>(round.cy));
    g.DrawPath(&pen, &path);
}

bool DrawImageString(HDC dc, CPaintManagerUI* pm, const RECT& rcItem, const RECT& rcPaint, LPCTSTR image,
                     LPCTSTR modify) {
    if (!image || !*image || !pm) return false;
    CDuiString desc(image);
    // ImageAttribute takes the first match, so a key in image overrides the same key in modify;
    // modify only adds keys that image lacks.
    if (modify) {
        desc += L" ";
        desc += modify;
    }
    CDuiString file = ImageAttribute(desc, L"file");
    // A bare path with no '=' is the file itself. A description that has keys but no file draws
    // nothing.
    if (file.IsEmpty()) file = desc.Find(L'=') < 0 ? CDuiString(image) : CDuiString();
    if (file.IsEmpty()) return false;
    const TImageInfo* info = pm->GetImage(file);
    if (!info) return false;

    RECT dest = rcItem;
    CDuiString destText = ImageAttribute(desc, L"dest");
    if (!destText.IsEmpty()) {
        RECT d = ParseRect(destText);
        // dest is relative to the item: "dest='2,2,18,18'" on an item at left 100, top 50 gives
        // {102,52,118,68}.
        dest = {rcItem.left + d.left, rcItem.top + d.top, rcItem.left + d.right, rcItem.top + d.bottom};
    }
    RECT src = {0, 0, info->width, info->height};
    CDuiString srcText = ImageAttribute(desc, L"source");
    if (!srcText.IsEmpty()) src = ParseRect(srcText);
    RECT corner = ParseRect(ImageAttribute(desc, L"corner"));
    CDuiString fadeText = ImageAttribute(desc, L"fade");
    int fade = fadeText.IsEmpty() ? 255 : _wtoi(fadeText);
    // A fade of zero or less draws nothing but still reports the image as found.
    if (fade <= 0) return true;

    EnsureGdiplus();
    Gdiplus::Graphics g(dc);
    // Clipping to rcPaint keeps stretched slices out of areas that are not being repainted.
    g.SetClip(
        Gdiplus::Rect(rcPaint.left, rcPaint.top, rcPaint.right - rcPaint.left, rcPaint.bottom - rcPaint.top));
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    Gdiplus::ImageAttributes attrs;
    attrs.SetWrapMode(Gdiplus::WrapModeTileFlipXY);  // no darkened edges when a slice is stretched
    if (fade < 255) {
        // Scales only the alpha channel: fade 128 multiplies each pixel's alpha by about 0.5.
        Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0},
                                   {0, 1, 0, 0, 0},
                                   {0, 0, 1, 0, 0},
                                   {0, 0, 0, fade / 255.0f, 0},
                                   {0, 0, 0, 0, 1}}};
        attrs.SetColorMatrix(&m);
    }
    // Empty pieces are skipped, so with no corners only the middle slice is drawn, stretching the
    // whole source over dest.
    auto slice = [&](int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
        if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
        g.DrawImage(info->bitmap.get(), Gdiplus::Rect(dx, dy, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel,
                    &attrs);
    };
    // Nine slices: the corners keep their size, the edges stretch one way, the middle both.
    int l = corner.left, t = corner.top, r = corner.right, b = corner.bottom;
    int sw = src.right - src.left, sh = src.bottom - src.top;
    int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    // Corners that do not fit are dropped on that axis: left and right corners of 10 in a 15-wide
    // dest both become 0.
    if (l + r > dw) l = r = 0;
    if (t + b > dh) t = b = 0;
    // The middle goes first, then the four corners and four edges around it.
    slice(dest.left + l, dest.top + t, dw - l - r, dh - t - b, src.left + l, src.top + t, sw - l - r,
          sh - t - b);
    slice(dest.left, dest.top, l, t, src.left, src.top, l, t);
    slice(dest.left + l, dest.top, dw - l - r, t, src.left + l, src.top, sw - l - r, t);
    slice(dest.right - r, dest.top, r, t, src.right - r, src.top, r, t);
    slice(dest.left, dest.top + t, l, dh - t - b, src.left, src.top + t, l, sh - t - b);
    slice(dest.right - r, dest.top + t, r, dh - t - b, src.right - r, src.top + t, r, sh - t - b);
    slice(dest.left, dest.bottom - b, l, b, src.left, src.bottom - b, l, b);
    slice(dest.left + l, dest.bottom - b, dw - l - r, b, src.left + l, src.bottom - b, sw - l - r, b);
    slice(dest.right - r, dest.bottom - b, r, b, src.right - r, src.bottom - b, r, b);
    return true;
}

// rc is a copy, so whatever DrawTextW does to it stays local. The alpha of argb is ignored, and
// DT_NOPREFIX shows '&' literally.
void DrawText(HDC dc, CPaintManagerUI* pm, RECT rc, LPCTSTR text, DWORD argb, int font, UINT style) {
    if (!text || !*text || !pm) return;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ToColorRef(argb));
    nqx::win::SelectedObject sel(dc, pm->GetFont(font));
    ::DrawTextW(dc, text, -1, &rc, style | DT_NOPREFIX);
}

namespace {

// One stretch of text in a single style. Gap runs (<x N>) and line-break runs (<n>) carry no text.
struct HtmlRun {
    std::wstring text;
    bool bold, italic, underline;
    DWORD color;
    int font;
    int gap;       // <x N>
    bool newline;  // <n>
};

// Bold, italic and underline are counters, so nesting works: in "<b><b>a</b>b</b>" both letters
// are bold. Colours and fonts are stacks whose base entry is never popped, so a stray </c> changes
// nothing. A '<' with no '>' after it is kept as text. An argument follows the first space: "<c
// #FF0000>" gives "#FF0000". Gap and break runs carry the font passed in, not the one on the
// stack.
std::vector<HtmlRun> ParseHtml(LPCTSTR text, DWORD color, int font) {
    std::vector<HtmlRun> runs;
    std::vector<DWORD> colors{color};
    std::vector<int> fonts{font};
    int bold = 0, italic = 0, underline = 0;
    HtmlRun cur{L"", false, false, false, color, font, 0, false};
    auto flush = [&] {
        if (!cur.text.empty()) runs.push_back(cur);
        cur.text.clear();
    };
    for (const wchar_t* p = text; *p;) {
        if (*p == L'<') {
            const wchar_t* end = std::wcschr(p, L'>');
            if (!end) {
                cur.text += *p++;
                continue;
            }
            std::wstring tag(p + 1, end);
            p = end + 1;
            // Flushing before the style changes keeps the text before the tag in its old style.
            flush();
            bool closing = !tag.empty() && tag[0] == L'/';
            std::wstring name = closing ? tag.substr(1) : tag;
            std::wstring arg;
            if (auto sp = name.find(L' '); sp != std::wstring::npos) {
                arg = name.substr(sp + 1);
                name = name.substr(0, sp);
            }
            if (name == L"b")
                bold += closing ? -1 : 1;
            else if (name == L"i")
                italic += closing ? -1 : 1;
            else if (name == L"u")
                underline += closing ? -1 : 1;
            else if (name == L"c") {
                if (closing) {
                    if (colors.size() > 1) colors.pop_back();
                } else {
                    colors.push_back(ParseColor(arg.c_str()));
                }
            } else if (name == L"f") {
                if (closing) {
                    if (fonts.size() > 1) fonts.pop_back();
                } else {
                    fonts.push_back(_wtoi(arg.c_str()));
                }
            } else if (name == L"x" && !closing) {
                // The gap becomes the run's width when measured: "<x 10>" moves the next run 10
                // units right.
                runs.push_back({L"", false, false, false, 0, font, _wtoi(arg.c_str()), false});
            } else if (name == L"n" && !closing) {
                runs.push_back({L"", false, false, false, 0, font, 0, true});
            }
            cur.bold = bold > 0;
            cur.italic = italic > 0;
            cur.underline = underline > 0;
            cur.color = colors.back();
            cur.font = fonts.back();
            continue;
        }
        cur.text += *p++;
    }
    flush();
    return runs;
}

// Plain runs use the manager's font handle as it is. Styled runs get a new font copied from it
// with the flags changed, owned by holder, so it stays valid only while holder lives.
HFONT RunFont(CPaintManagerUI* pm, const HtmlRun& run, nqx::win::UniqueFont& holder) {
    HFONT base = pm->GetFont(run.font);
    if (!run.bold && !run.italic && !run.underline) return base;
    LOGFONTW lf = {};
    ::GetObjectW(base, sizeof(lf), &lf);
    if (run.bold) lf.lfWeight = FW_BOLD;
    if (run.italic) lf.lfItalic = TRUE;
    if (run.underline) lf.lfUnderline = TRUE;
    holder.reset(::CreateFontIndirectW(&lf));
    return holder.get();
}

}  // namespace

// Colour and font are ignored here; <n> becomes '\n', and <x> adds nothing.
CDuiString StripHtml(LPCTSTR text) {
    CDuiString out;
    if (!text) return out;
    for (const auto& run : ParseHtml(text, 0, -1)) {
        if (run.newline) out += L'\n';
        out += run.text.c_str();
    }
    return out;
}

// Two passes: runs are measured into lines split at <n>, then drawn from the top, centre or bottom
// as style asks.
void DrawHtmlText(HDC dc, CPaintManagerUI* pm, RECT rc, LPCTSTR text, DWORD argb, int font, UINT style) {
    if (!text || !*text || !pm) return;
    std::vector<HtmlRun> runs = ParseHtml(text, argb, font);
    // Lines of runs with their sizes, then placed by the alignment.
    struct Line {
        std::vector<std::pair<const HtmlRun*, SIZE>> parts;
        int width = 0, height = 0;
    };
    std::vector<Line> lines(1);
    for (const auto& run : runs) {
        if (run.newline) {
            lines.emplace_back();
            continue;
        }
        // Text runs are measured with their own font, which replaces the gap width.
        SIZE sz = {run.gap, 0};
        if (!run.text.empty()) {
            nqx::win::UniqueFont holder;
            nqx::win::SelectedObject sel(dc, RunFont(pm, run, holder));
            ::GetTextExtentPoint32W(dc, run.text.c_str(), static_cast<int>(run.text.size()), &sz);
        }
        // A gap run has no height, so it takes the height of its font.
        if (sz.cy == 0) sz.cy = pm->GetFontInfo(pm->GetFont(run.font)).tmHeight;
        lines.back().parts.push_back({&run, sz});
        lines.back().width += sz.cx;
        lines.back().height = std::max<int>(lines.back().height, sz.cy);
    }
    int total = 0;
    for (auto& line : lines) {
        // An empty line, as between two <n> tags, takes the height of the base font.
        if (line.height == 0) line.height = pm->GetFontInfo(pm->GetFont(font)).tmHeight;
        total += line.height;
    }
    int y = rc.top;
    // With DT_VCENTER, a box 100 high holding 40 of lines starts at top + 30. When both flags are
    // set, DT_BOTTOM wins because it is tested last.
    if (style & DT_VCENTER) y = rc.top + (rc.bottom - rc.top - total) / 2;
    if (style & DT_BOTTOM) y = rc.bottom - total;
    ::SetBkMode(dc, TRANSPARENT);
    // The clip is intersected with the current one; SaveDC/RestoreDC brings the earlier clip back.
    HRGN clip = ::CreateRectRgnIndirect(&rc);
    nqx::win::UniqueRegion clipOwner(clip);
    int saved = ::SaveDC(dc);
    ::ExtSelectClipRgn(dc, clip, RGN_AND);
    for (const auto& line : lines) {
        int x = rc.left;
        if (style & DT_CENTER) x = rc.left + (rc.right - rc.left - line.width) / 2;
        if (style & DT_RIGHT) x = rc.right - line.width;
        for (const auto& [run, sz] : line.parts) {
            // Each run sits on the bottom of its line, so smaller runs line up with the tallest
            // one.
            if (!run->text.empty()) {
                nqx::win::UniqueFont holder;
                nqx::win::SelectedObject sel(dc, RunFont(pm, *run, holder));
                ::SetTextColor(dc, ToColorRef(run->color));
                ::TextOutW(dc, x, y + (line.height - sz.cy), run->text.c_str(),
                           static_cast<int>(run->text.size()));
            }
            x += sz.cx;
        }
        y += line.height;
    }
    ::RestoreDC(dc, saved);
}

// The cue is inset 2 pixels. DrawFocusRect draws by XOR, so a second call on the same rectangle
// erases it.
void DrawFocusCue(HDC dc, RECT rc) {
    ::InflateRect(&rc, -2, -2);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkColor(dc, RGB(255, 255, 255));
    ::DrawFocusRect(dc, &rc);
}

}  // namespace render
}  // namespace DuiLib
