/*
 * Runs the per-window side of the UI library: a CPaintManagerUI is bound to one window by Init,
 * owns the root control tree, fonts, cached pictures, timers and notification queues, and turns
 * the window's messages into control events. MessageLoop offers each queued message to the
 * pre-filters of every registered manager whose window is, or contains, the target window, and
 * only translates and dispatches it when none of them consumes it. MessageHandler, given each
 * message of the window, runs the normal filters before its own handling. A process-wide record
 * under one mutex holds the module handles, the skin folder and the live managers; Init adds a
 * manager to it and the destructor removes it. Work that must wait until the current call is over
 * (queued notifications, deleting replaced controls, dropping skin pictures) is posted back to the
 * paint window as one registered message and done when that message arrives.
 */
#include "duilib/ui_manager.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "duilib/ui_combo.h"
#include "duilib/ui_render.h"
#include "files/program_folder.h"
#include "png_decode.h"
#include "win/dib_section.h"
#include "win/handles.h"

namespace DuiLib {

namespace {

// True only when the path ends in .bmp in any letter case and has at least one character before
// it: "a.BMP" (5 characters) matches, while ".bmp" alone (4) does not. Every other path is treated
// as PNG by LoadPicture.
bool NamesBitmapFile(const CDuiString& path) {
    const std::wstring text = path.GetData();
    return text.size() > 4 && ::lstrcmpiW(text.c_str() + text.size() - 4, L".bmp") == 0;
}

// A Windows bitmap file (skins name a few), read by the system's own loader and copied opaque.
std::unique_ptr<Gdiplus::Bitmap> LoadBitmapFile(const CDuiString& path) {
    // Gives null when the file can't be loaded as a bitmap or when either side of its size is zero
    // or less.
    nqx::win::UniqueBitmap loaded(static_cast<HBITMAP>(
        ::LoadImageW(nullptr, path.GetData(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    BITMAP info{};
    if (!loaded || !::GetObjectW(loaded.get(), sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    BITMAPINFO want{};
    want.bmiHeader.biSize = sizeof want.bmiHeader;
    want.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for a top-down layout, so pixels[y * width + x] holds row y
    // counted from the top, the same order as the GDI+ scan lines written below.
    want.bmiHeader.biHeight = -info.bmHeight;  // rows from the top
    want.bmiHeader.biPlanes = 1;
    // GetDIBits converts any source depth to 32-bit BI_RGB words, whose top byte is not an alpha
    // value; the loop below therefore forces it.
    want.bmiHeader.biBitCount = 32;
    want.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight));
    nqx::win::WindowDc screen(nullptr);
    // GetDIBits returns the number of rows it copied, and anything short of the full height counts
    // as failure. The screen DC is only there because the call needs a device context.
    if (::GetDIBits(screen.get(), loaded.get(), 0, static_cast<UINT>(info.bmHeight), pixels.data(), &want,
                    DIB_RGB_COLORS) != info.bmHeight)
        return nullptr;
    render::EnsureGdiplus();
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(info.bmWidth, info.bmHeight, PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Rect all(0, 0, info.bmWidth, info.bmHeight);
    Gdiplus::BitmapData data{};
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return nullptr;
    // Destination rows are reached through Stride, which may be larger than width * 4, while the
    // source vector is tightly packed. OR-ing in 0xFF000000 makes every pixel fully opaque, e.g.
    // 0x00336699 becomes 0xFF336699, so a 32bppARGB reader never takes the unused byte for
    // transparency.
    for (int y = 0; y < info.bmHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) +
                                                static_cast<ptrdiff_t>(y) * data.Stride);
        for (int x = 0; x < info.bmWidth; ++x)
            row[x] = pixels[static_cast<size_t>(y) * static_cast<size_t>(info.bmWidth) + x] | 0xFF000000u;
    }
    bitmap->UnlockBits(&data);
    return bitmap;
}

// A PNG file as a 32-bit GDI+ bitmap. Decoded by our own decoder: GDI+'s file loading would start
// its codecs, which costs more than all the pictures of a window together.
std::unique_ptr<Gdiplus::Bitmap> LoadPicture(const CDuiString& path) {
    // The loader is chosen by file extension alone. When the PNG decoder gives nothing for a file,
    // the result here is null as well.
    if (NamesBitmapFile(path)) return LoadBitmapFile(path);
    const auto png = nqx::atl::LoadPngFile(path.GetData());
    if (!png) return nullptr;
    render::EnsureGdiplus();
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(png->width, png->height, PixelFormat32bppARGB);
    if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
    Gdiplus::Rect all(0, 0, png->width, png->height);
    Gdiplus::BitmapData data{};
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return nullptr;
    // Each decoded row is copied into its locked scan line with a pixel step of 4, which matches
    // the 32-bit format locked above.
    for (int y = 0; y < png->height; ++y)
        nqx::atl::CopyRowAsBgr(
            *png, y, static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride, 4);
    bitmap->UnlockBits(&data);
    return bitmap;
}

// What DuiLib keeps for the whole process: the module, the skin folder and the live managers
// (the message loop's pre-filters and ReloadSkin reach them through this list).
struct ProcessState {
    // Taken by the setters, the handle getters, ReloadSkin, TranslateMessage, Init and the
    // destructor.
    std::mutex lock;
    HINSTANCE instance = NULL;
    HINSTANCE resourceDll = NULL;
    CDuiString resourcePath;
    // Not owned. Init adds a manager once and the destructor removes it, so the list holds the
    // managers that lie between those two calls.
    std::vector<CPaintManagerUI*> managers;
};

// Function-local static: it is built on first use, so code running during other static
// initialisation still finds it ready.
ProcessState& Process() {
    static ProcessState state;
    return state;
}

// Posted to a paint window for queued notifications, delayed deletions and skin reloads.
UINT AsyncMessage() {
    // Registered once by name and then cached. A wParam of kAsyncReload asks for a skin reload; 0
    // only asks to run queued notifications and delayed cleanup.
    static const UINT message = ::RegisterWindowMessageW(L"DuiLib.PaintManager.Async");
    return message;
}
constexpr WPARAM kAsyncReload = 1;
constexpr UINT kFirstTimerId = 0xD000;  // well away from the ids windows use for their own timers

// A native child counts as one of the library's windows when it carries this window property. Only
// such windows get the reflected messages in MessageHandler.
bool IsDuiWindow(HWND hWnd) {
    return ::GetPropW(hWnd, L"DuiLib.CWindowWnd") != NULL;
}

}  // namespace

// Maps a control's own timer id (localId, chosen by the control and possibly shared with other
// controls) to the id given to the window (windowId), which is taken from this manager's counter.
struct CPaintManagerUI::TimerInfo {
    CControlUI* control;
    UINT localId;
    UINT windowId;
};

// Starts with no window. Nothing is added to the process list until Init, and timer ids start at
// kFirstTimerId.
CPaintManagerUI::CPaintManagerUI()
    : m_hWndPaint(NULL),
      m_pFocus(nullptr),
      m_pEventHover(nullptr),
      m_pEventClick(nullptr),
      m_bMouseTracking(false),
      m_bMouseCapture(false),
      m_bShowFocusCue(false),
      m_bUpdateNeeded(false),
      m_bFirstLayout(true),
      m_bBackgroundTransparent(false),
      m_szInitWindowSize{0, 0},
      m_szMinWindow{0, 0},
      m_szMaxWindow{0, 0},
      m_szRoundCorner{0, 0},
      m_rcSizeBox{0, 0, 0, 0},
      m_rcCaption{0, 0, 0, 0},
      m_nextTimerId(kFirstTimerId) {}

// Leaves the process list first, under the lock, so ReloadSkin and TranslateMessage can no longer
// reach this object. Its timers are killed next, before the controls go.
CPaintManagerUI::~CPaintManagerUI() {
    {
        auto& p = Process();
        std::lock_guard<std::mutex> guard(p.lock);
        p.managers.erase(std::remove(p.managers.begin(), p.managers.end(), this), p.managers.end());
    }
    RemoveAllTimers();
    // The controls report to this manager while they go: it must still be whole.
    m_delayedCleanup.clear();
    m_pRoot.reset();
}

// ---- Process-wide ----------------------------------------------------------------------------

HINSTANCE CPaintManagerUI::GetInstance() {
    // Falls back to the executable's module when SetInstance was never called or was given NULL.
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.instance ? p.instance : ::GetModuleHandleW(NULL);
}
void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    p.instance = hInst;
}
CDuiString CPaintManagerUI::GetInstancePath() {
    return CDuiString(nqx::files::ModuleFolder(GetInstance()).c_str());
}
HINSTANCE CPaintManagerUI::GetResourceDll() {
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    // Tries the resource DLL, then the instance, then the executable, and returns the first one
    // that is set.
    return p.resourceDll ? p.resourceDll : (p.instance ? p.instance : ::GetModuleHandleW(NULL));
}
void CPaintManagerUI::SetResourceDll(HINSTANCE hInst) {
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    p.resourceDll = hInst;
}
const CDuiString& CPaintManagerUI::GetResourcePath() {
    return Process().resourcePath;
}
void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    p.resourcePath = pStrPath;
    // Keeps a trailing backslash so that GetImage can append a relative name directly. For example
    // "C:\skin" becomes "C:\skin\", while an empty path stays empty so that GetImage falls back to
    // the module folder.
    if (!p.resourcePath.IsEmpty() && p.resourcePath[p.resourcePath.GetLength() - 1] != L'\\') {
        p.resourcePath += L'\\';
    }
}

// Only posts a message. Each window drops its pictures later, when MessageHandler sees
// kAsyncReload on the thread that owns the window, so no manager's image map is touched from this
// thread. Managers without a window are skipped.
void CPaintManagerUI::ReloadSkin() {
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    // Each manager drops its pictures on its own thread.
    for (CPaintManagerUI* pm : p.managers) {
        if (pm->m_hWndPaint) ::PostMessageW(pm->m_hWndPaint, AsyncMessage(), kAsyncReload, 0);
    }
}

// Static entry used by MessageLoop. It returns true when a pre-filter consumed the message, and
// the message must then be neither translated nor dispatched.
bool CPaintManagerUI::TranslateMessage(const LPMSG pMsg) {
    if (!pMsg || !pMsg->hwnd) return false;
    // The targets are copied out under the lock and the handlers run after it is released. A
    // pre-filter may therefore create or destroy managers, which take the same non-recursive
    // mutex, without deadlocking.
    std::vector<CPaintManagerUI*> targets;
    {
        auto& p = Process();
        std::lock_guard<std::mutex> guard(p.lock);
        for (CPaintManagerUI* pm : p.managers) {
            HWND w = pm->m_hWndPaint;
            // A message for a native field inside the window still reaches the window's manager,
            // because IsChild matches descendants at any depth.
            if (w && (w == pMsg->hwnd || ::IsChild(w, pMsg->hwnd))) targets.push_back(pm);
        }
    }
    for (CPaintManagerUI* pm : targets) {
        LRESULT lRes = 0;
        // The first manager that handles the message ends the search. The lRes value is thrown
        // away because nothing waits for the result of a queued message.
        if (pm->PreMessageHandler(pMsg->message, pMsg->wParam, pMsg->lParam, lRes)) return true;
    }
    return false;
}

void CPaintManagerUI::MessageLoop() {
    MSG msg = {};
    // GetMessageW returns 0 for WM_QUIT and -1 on error; requiring a value above zero ends the
    // loop in both cases.
    while (::GetMessageW(&msg, NULL, 0, 0) > 0) {
        if (!TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// ---- Window ----------------------------------------------------------------------------------

void CPaintManagerUI::Init(HWND hWnd) {
    // May be called again for the same manager: the window handle is replaced, and the find keeps
    // the manager from being listed twice.
    m_hWndPaint = hWnd;
    auto& p = Process();
    std::lock_guard<std::mutex> guard(p.lock);
    if (std::find(p.managers.begin(), p.managers.end(), this) == p.managers.end()) p.managers.push_back(this);
}

HWND CPaintManagerUI::GetPaintWindow() const {
    return m_hWndPaint;
}
bool CPaintManagerUI::IsUpdateNeeded() const {
    return m_bUpdateNeeded;
}
// Marks the layout stale. LayoutNow then lays it out during the next WM_PAINT, which the
// invalidation brings about.
void CPaintManagerUI::NeedUpdate() {
    m_bUpdateNeeded = true;
    Invalidate();
}
void CPaintManagerUI::Invalidate() {
    // The FALSE argument means the system never erases the background, in line with WM_ERASEBKGND
    // being swallowed in MessageHandler; Paint fills the background itself.
    if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, NULL, FALSE);
}
void CPaintManagerUI::Invalidate(RECT& rcItem) {
    if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

SIZE CPaintManagerUI::GetInitSize() const {
    return m_szInitWindowSize;
}
// The size is always stored, but a live window is resized only when both sides are positive. Its
// position and z-order stay as they are.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = {cx, cy};
    if (m_hWndPaint && cx > 0 && cy > 0) {
        ::SetWindowPos(m_hWndPaint, NULL, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    }
}
// Returns a reference into the manager, so a caller can change the rectangle in place.
RECT& CPaintManagerUI::GetSizeBox() {
    return m_rcSizeBox;
}
void CPaintManagerUI::SetSizeBox(RECT& rcSizeBox) {
    m_rcSizeBox = rcSizeBox;
}
RECT& CPaintManagerUI::GetCaptionRect() {
    return m_rcCaption;
}
void CPaintManagerUI::SetCaptionRect(RECT& rcCaption) {
    m_rcCaption = rcCaption;
}
SIZE CPaintManagerUI::GetRoundCorner() const {
    return m_szRoundCorner;
}
void CPaintManagerUI::SetRoundCorner(int cx, int cy) {
    m_szRoundCorner = {cx, cy};
    ApplyRoundCorner();
}
SIZE CPaintManagerUI::GetMinInfo() const {
    return m_szMinWindow;
}
void CPaintManagerUI::SetMinInfo(int cx, int cy) {
    m_szMinWindow = {cx, cy};
}
SIZE CPaintManagerUI::GetMaxInfo() const {
    return m_szMaxWindow;
}
void CPaintManagerUI::SetMaxInfo(int cx, int cy) {
    m_szMaxWindow = {cx, cy};
}
bool CPaintManagerUI::IsBackgroundTransparent() const {
    return m_bBackgroundTransparent;
}
void CPaintManagerUI::SetBackgroundTransparent(bool bTrans) {
    m_bBackgroundTransparent = bTrans;
}

// Does nothing without a window, while the window is minimised, or when both corner sizes are zero
// or less. It runs from SetRoundCorner and on every WM_SIZE, so the region follows the window's
// size.
void CPaintManagerUI::ApplyRoundCorner() {
    if (!m_hWndPaint || (m_szRoundCorner.cx <= 0 && m_szRoundCorner.cy <= 0) || ::IsIconic(m_hWndPaint))
        return;
    RECT rc = {};
    ::GetWindowRect(m_hWndPaint, &rc);
    // The region is in window coordinates with its origin at the top-left, and one pixel is added
    // to each side. A 400x300 window, for example, gets CreateRoundRectRgn(0, 0, 401, 301, cx,
    // cy).
    nqx::win::UniqueRegion rgn(::CreateRoundRectRgn(0, 0, rc.right - rc.left + 1, rc.bottom - rc.top + 1,
                                                    m_szRoundCorner.cx, m_szRoundCorner.cy));
    // The window owns the region once SetWindowRgn succeeds.
    if (::SetWindowRgn(m_hWndPaint, rgn.get(), TRUE)) rgn.release();
}

// ---- Fonts -----------------------------------------------------------------------------------

namespace {
// Returns null when CreateFontW fails, so callers keep what they had. A negative height asks GDI
// for a character height of size pixels rather than a cell height. The metrics are read once here,
// with the font selected into the screen DC.
std::unique_ptr<TFontEntry> MakeFont(int id, LPCTSTR face, int size, bool bold, bool underline, bool italic) {
    auto entry = std::make_unique<TFontEntry>();
    entry->id = id;
    entry->face = face;
    entry->size = size;
    entry->bold = bold;
    entry->underline = underline;
    entry->italic = italic;
    entry->font.reset(::CreateFontW(-size, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    CLEARTYPE_QUALITY, DEFAULT_PITCH, face));
    if (!entry->font) return nullptr;
    nqx::win::WindowDc screen(NULL);
    nqx::win::SelectedObject sel(screen.get(), entry->font.get());
    ::GetTextMetricsW(screen.get(), &entry->metrics);
    return entry;
}
}  // namespace

// A font that can't be made leaves the table untouched and returns NULL. An id that is already
// present is replaced where it stands; a new id is appended.
HFONT CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                               bool bItalic) {
    auto entry = MakeFont(id, pStrFontName, nSize, bBold, bUnderline, bItalic);
    if (!entry) return NULL;
    HFONT font = entry->font.get();
    auto same = std::find_if(m_fonts.begin(), m_fonts.end(), [id](auto& f) { return f->id == id; });
    if (same != m_fonts.end()) {
        // Controls ask for fonts by id at paint time, so the old one may go at once.
        *same = std::move(entry);
    } else {
        m_fonts.push_back(std::move(entry));
    }
    Invalidate();
    return font;
}

// Searches linearly by id. An unknown id gives the default font rather than NULL.
HFONT CPaintManagerUI::GetFont(int id) {
    for (auto& f : m_fonts) {
        if (f->id == id) return f->font.get();
    }
    return GetDefaultFont();
}

HFONT CPaintManagerUI::GetDefaultFont() {
    // Made on first request with id -1, a fixed face and size 12. If that fails, the stock GUI
    // font is returned and creation is tried again on the next call.
    if (!m_defaultFont) m_defaultFont = MakeFont(-1, L"微软雅黑", 12, false, false, false);
    return m_defaultFont ? m_defaultFont->font.get() : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

void CPaintManagerUI::SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                                     bool bItalic) {
    // Only a font that was made successfully replaces the default; a failed attempt keeps the
    // previous one. The default is held apart from m_fonts.
    if (auto entry = MakeFont(-1, pStrFontName, nSize, bBold, bUnderline, bItalic))
        m_defaultFont = std::move(entry);
}

// Looks fonts up by handle, not by id. Any handle not in the table, including the default and the
// stock font, gets the default font's metrics, or all-zero metrics when no default could be made.
const TEXTMETRICW& CPaintManagerUI::GetFontInfo(HFONT hFont) {
    for (auto& f : m_fonts) {
        if (f->font.get() == hFont) return f->metrics;
    }
    GetDefaultFont();
    static const TEXTMETRICW none = {};
    return m_defaultFont ? m_defaultFont->metrics : none;
}

DWORD CPaintManagerUI::GetDefaultDisabledColor() const {
    return 0xFFA7A6AA;
}
DWORD CPaintManagerUI::GetDefaultFontColor() const {
    return 0xFF000000;
}

// ---- Images and default attributes -----------------------------------------------------------

const TImageInfo* CPaintManagerUI::GetImage(LPCTSTR bitmap) {
    // The cache key is the name exactly as given, so one file reached through two different
    // spellings is loaded twice.
    if (!bitmap || !*bitmap) return nullptr;
    CDuiString key(bitmap);
    auto found = m_images.find(key);
    if (found != m_images.end()) return found->second.get();
    CDuiString path;
    // A name counts as absolute when it has a drive letter ("C:...") or starts with two
    // backslashes (a UNC path); the length check keeps key[1] in range. A relative name such as
    // "btn.png" is appended to the resource path, or to the module folder when no resource path is
    // set.
    bool absolute = key.GetLength() > 2 && (key[1] == L':' || (key[0] == L'\\' && key[1] == L'\\'));
    if (absolute) {
        path = key;
    } else {
        path = GetResourcePath();
        if (path.IsEmpty()) path = GetInstancePath();
        path += key;
    }
    std::unique_ptr<TImageInfo> info;
    std::unique_ptr<Gdiplus::Bitmap> bmp = LoadPicture(path);
    if (bmp) {
        info = std::make_unique<TImageInfo>();
        info->width = static_cast<int>(bmp->GetWidth());
        info->height = static_cast<int>(bmp->GetHeight());
        info->bitmap = std::move(bmp);
    }
    // A missing picture is remembered too, so it is not looked for at every paint.
    const TImageInfo* result = info.get();
    // The key is new here because the find above failed. The returned pointer stays valid after
    // the move into the map, since the TImageInfo lives on the heap until the cache is cleared.
    m_images.emplace(key, std::move(info));
    return result;
}

// Frees every picture, so TImageInfo pointers handed out by GetImage earlier must not be used
// after this. The invalidation makes controls fetch their pictures again when they paint.
void CPaintManagerUI::RemoveAllImages() {
    m_images.clear();
    Invalidate();
}

// A later call for the same control name replaces the earlier list.
void CPaintManagerUI::AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList) {
    m_defaultAttrs[CDuiString(pStrControlName)] = pStrControlAttrList;
}

// Gives NULL when no list was added for that name. Otherwise the pointer refers to the stored
// string and stays valid until that name is replaced.
LPCTSTR CPaintManagerUI::GetDefaultAttributeList(LPCTSTR pStrControlName) const {
    auto found = m_defaultAttrs.find(CDuiString(pStrControlName));
    return found == m_defaultAttrs.end() ? NULL : found->second.GetData();
}

// ---- Tree ------------------------------------------------------------------------------------

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    // Takes ownership of pControl. Focus, hover and click are cleared before the old root leaves,
    // and the old tree goes to delayed cleanup, so it is deleted when the posted message arrives
    // rather than inside this call.
    if (!pControl) return false;
    SetFocus(nullptr);
    m_pEventHover = nullptr;
    m_pEventClick = nullptr;
    if (m_pRoot) AddDelayedCleanup(std::move(m_pRoot));
    m_pRoot.reset(pControl);
    // Forces LayoutNow to lay the tree out even if the new root's position already equals the
    // client rectangle.
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    InitControls(pControl);
    LayoutNow();
    return true;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    // Without an explicit parent, the control keeps the parent it already has.
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    return true;
}

// Returns early with no root, no window or an empty client area, leaving m_bUpdateNeeded set so a
// later call does the layout. Otherwise it lays out only when an update was asked for or the
// client rectangle differs from the root's position.
void CPaintManagerUI::LayoutNow() {
    if (!m_pRoot || !m_hWndPaint) return;
    RECT rc = {};
    ::GetClientRect(m_hWndPaint, &rc);
    if (::IsRectEmpty(&rc)) return;
    if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || !::EqualRect(&rc, &m_pRoot->GetPos())) {
        m_bUpdateNeeded = false;
        m_pRoot->SetPos(rc, false);
        m_bFirstLayout = false;
    }
}

// Drops the focus, hover and click pointers, the timers and the queued-notification senders that
// point at the control itself. For the controls it holds, only focus, hover and click are cleared.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl) return;
    if (m_pFocus == pControl) m_pFocus = nullptr;
    if (m_pEventHover == pControl) m_pEventHover = nullptr;
    if (m_pEventClick == pControl) {
        m_pEventClick = nullptr;
        // The click target has held the mouse capture since its button-down, so the capture is
        // released along with it.
        ReleaseCapture();
    }
    KillTimer(pControl);
    for (auto& n : m_asyncNotify) {
        if (n.pSender == pControl) n.pSender = nullptr;
    }
    // Whatever it holds goes with it.
    std::vector<CControlUI*> inner;
    pControl->CollectControls(inner);
    for (CControlUI* c : inner) {
        if (c == pControl) continue;
        if (m_pFocus == c) m_pFocus = nullptr;
        if (m_pEventHover == c) m_pEventHover = nullptr;
        if (m_pEventClick == c) m_pEventClick = nullptr;
    }
}

// Takes ownership. The control is cut off from the manager's state, hidden, and kept alive until
// the posted message reaches ProcessAsyncNotifications, which empties the list. With no window
// nothing would ever deliver that message, so the control is deleted at once.
void CPaintManagerUI::AddDelayedCleanup(std::unique_ptr<CControlUI> pControl) {
    if (!pControl) return;
    ReapObjects(pControl.get());
    pControl->SetVisible(false);
    m_delayedCleanup.push_back(std::move(pControl));
    if (m_hWndPaint)
        ::PostMessageW(m_hWndPaint, AsyncMessage(), 0, 0);
    else
        m_delayedCleanup.clear();
}

CControlUI* CPaintManagerUI::GetRoot() const {
    return m_pRoot.get();
}
// pt is in client coordinates. The control found may belong to another manager, which is why
// MessageHandler checks GetManager().
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    return m_pRoot ? m_pRoot->FindControlAt(pt) : nullptr;
}
CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
    if (!m_pRoot || !pstrName) return nullptr;
    return m_pRoot->FindControlByName(pstrName);
}

// ---- Focus -----------------------------------------------------------------------------------

CControlUI* CPaintManagerUI::GetFocus() const {
    return m_pFocus;
}

// Focusing a control first gives the window the keyboard if it doesn't have it, unless the current
// focus's own native field already holds it. Refocusing the current control only hands the
// keyboard back. Otherwise the old control gets its KILLFOCUS event and notification with m_pFocus
// already cleared. The new control is accepted only if it belongs to this manager and is visible
// and enabled; a rejected or null control leaves nothing focused.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    const bool pulled =
        m_hWndPaint && pControl && ::GetFocus() != m_hWndPaint && !IsOwnFieldFocused(pControl);
    if (pulled) PullKeyboard();
    if (pControl == m_pFocus) {
        // The keyboard came back from elsewhere to the control that kept the focus.
        if (pulled) GiveKeyboardToFocus();
        return;
    }
    if (CControlUI* old = m_pFocus) {
        m_pFocus = nullptr;
        TEventUI event = MakeEvent(UIEVENT_KILLFOCUS, old, 0, 0);
        old->Event(event);
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
    }
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI event = MakeEvent(UIEVENT_SETFOCUS, pControl, 0, 0);
        pControl->Event(event);
        SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
    }
}

void CPaintManagerUI::PullKeyboard() {
    // The flag is raised around the call so that MessageHandler ignores the WM_SETFOCUS that
    // ::SetFocus sends while it runs. The old value is restored afterwards, so nested pulls unwind
    // correctly.
    const bool pulling = m_bPullingKeyboard;
    m_bPullingKeyboard = true;
    ::SetFocus(m_hWndPaint);
    m_bPullingKeyboard = pulling;
}

// The window got the keyboard back (its top-level window active again after a box over it, a page
// shown again): the control that has the focus takes it again, an edit its native field.
void CPaintManagerUI::GiveKeyboardToFocus() {
    // Sends only the SETFOCUS event, with no notification and no KILLFOCUS, because the focused
    // control itself has not changed. A hidden or disabled control is left alone.
    if (!m_pFocus || !m_pFocus->IsVisible() || !m_pFocus->IsEnabled()) return;
    TEventUI event = MakeEvent(UIEVENT_SETFOCUS, m_pFocus, 0, 0);
    m_pFocus->Event(event);
}

// The focused control's own native field (an edit's, open while it has the focus) keeps the
// keyboard: taking it back would close the field under a click on its control's margin.
bool CPaintManagerUI::IsOwnFieldFocused(CControlUI* pControl) const {
    const HWND focus = ::GetFocus();
    // Any child window of the paint window holding the keyboard counts, not only the control's own
    // field.
    return pControl && pControl == m_pFocus && m_hWndPaint && focus && ::IsChild(m_hWndPaint, focus);
}

// A control takes the keyboard when it is a tab stop and is visible and enabled; null counts as
// no. This test serves both the Tab order and the choice of a popup's first field.
bool CPaintManagerUI::TakesKeyboard(const CControlUI* pControl) {
    return pControl && pControl->IsVisible() && pControl->IsEnabled() &&
           (pControl->GetControlFlags() & UIFLAG_TABSTOP);
}

// Returns the first control, in CollectControls order, that takes the keyboard and answers to the
// Edit interface.
CControlUI* CPaintManagerUI::FindFirstField() const {
    if (!m_pRoot) return nullptr;
    std::vector<CControlUI*> all;
    m_pRoot->CollectControls(all);
    for (CControlUI* c : all)
        if (TakesKeyboard(c) && c->GetInterface(L"Edit")) return c;
    return nullptr;
}

// Tab order is the CollectControls order filtered by TakesKeyboard, and it wraps at both ends.
// With stops A, B, C and the focus on C, forward gives A and backward gives B; with the focus on
// none of them, forward gives A and backward gives C. Returns false only when there is no root or
// no stop.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
    if (!m_pRoot) return false;
    std::vector<CControlUI*> all, stops;
    m_pRoot->CollectControls(all);
    for (CControlUI* c : all) {
        if (TakesKeyboard(c)) stops.push_back(c);
    }
    if (stops.empty()) return false;
    auto at = std::find(stops.begin(), stops.end(), m_pFocus);
    CControlUI* next = nullptr;
    if (at == stops.end()) {
        next = bForward ? stops.front() : stops.back();
    } else if (bForward) {
        next = (at + 1 == stops.end()) ? stops.front() : *(at + 1);
    } else {
        next = (at == stops.begin()) ? stops.back() : *(at - 1);
    }
    // Keyboard navigation turns the focus cue on, and a left click turns it off again in
    // MessageHandler.
    m_bShowFocusCue = true;
    SetFocus(next);
    Invalidate();
    return true;
}

bool CPaintManagerUI::IsShowFocusCue() const {
    return m_bShowFocusCue;
}

// ---- Timers ----------------------------------------------------------------------------------

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    // Setting a timer the control already has, with the same id, restarts it with the new interval
    // under the same window id. A new pair takes the next window id and is kept only if ::SetTimer
    // succeeds. On a fresh manager, for example, two controls that both use id 1 get window ids
    // 0xD000 and 0xD001.
    if (!pControl || !m_hWndPaint) return false;
    for (auto& t : m_timers) {
        if (t->control == pControl && t->localId == nTimerID) {
            return ::SetTimer(m_hWndPaint, t->windowId, uElapse, NULL) != 0;
        }
    }
    auto info = std::make_unique<TimerInfo>(TimerInfo{pControl, nTimerID, m_nextTimerId++});
    if (!::SetTimer(m_hWndPaint, info->windowId, uElapse, NULL)) return false;
    m_timers.push_back(std::move(info));
    return true;
}

// Returns false when the control has no timer with that id. The entry is dropped even when there
// is no window.
bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if ((*it)->control == pControl && (*it)->localId == nTimerID) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, (*it)->windowId);
            m_timers.erase(it);
            return true;
        }
    }
    return false;
}

// Removes every timer of one control; ReapObjects calls it when a control leaves.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if ((*it)->control == pControl) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, (*it)->windowId);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

// On WM_NCDESTROY this runs before the handle is cleared, so the system timers are killed. Called
// from the destructor after that, it only empties the list.
void CPaintManagerUI::RemoveAllTimers() {
    for (auto& t : m_timers) {
        if (m_hWndPaint) ::KillTimer(m_hWndPaint, t->windowId);
    }
    m_timers.clear();
}

// The flag is set even without a window, so a later ReleaseCapture still pairs with it.
void CPaintManagerUI::SetCapture() {
    if (m_hWndPaint) ::SetCapture(m_hWndPaint);
    m_bMouseCapture = true;
}
void CPaintManagerUI::ReleaseCapture() {
    // ::ReleaseCapture runs only while this manager believes it holds the capture;
    // WM_CAPTURECHANGED clears that belief when another window takes the capture.
    if (m_bMouseCapture) ::ReleaseCapture();
    m_bMouseCapture = false;
}
bool CPaintManagerUI::IsCaptured() const {
    return m_bMouseCapture;
}

// ---- Notifications and filters ---------------------------------------------------------------

bool CPaintManagerUI::AddNotifier(INotifyUI* pNotifier) {
    // Refuses null and duplicates, so each notifier is called at most once per notification.
    if (!pNotifier || std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier) != m_notifiers.end())
        return false;
    m_notifiers.push_back(pNotifier);
    return true;
}
bool CPaintManagerUI::RemoveNotifier(INotifyUI* pNotifier) {
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), pNotifier);
    if (it == m_notifiers.end()) return false;
    m_notifiers.erase(it);
    return true;
}

// Stamps the time and the current message's mouse position, converted to client coordinates. An
// asynchronous send is queued and later delivered by ProcessAsyncNotifications with bAsync false;
// without a window an asynchronous request is delivered at once instead.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.dwTimestamp = ::GetTickCount();
    if (m_hWndPaint) {
        DWORD pos = ::GetMessagePos();
        POINT pt = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
        ::ScreenToClient(m_hWndPaint, &pt);
        Msg.ptMouse = pt;
    }
    if (bAsync && m_hWndPaint) {
        m_asyncNotify.push_back(Msg);
        ::PostMessageW(m_hWndPaint, AsyncMessage(), 0, 0);
        return;
    }
    // The sender's own handlers first; one that answers false keeps it from the window.
    if (Msg.pSender && !Msg.pSender->OnNotify(&Msg)) return;
    // Iterates over a copy and checks membership again, so a notifier may remove itself or another
    // during Notify. Removed notifiers are skipped, and added ones first hear the next
    // notification.
    std::vector<INotifyUI*> notifiers = m_notifiers;
    for (INotifyUI* n : notifiers) {
        if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(Msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

// Clears the delayed-cleanup list first, deleting the controls AddDelayedCleanup set aside.
// Swapping the queue out lets handlers queue new notifications, which wait for the next posted
// message instead of growing this loop.
void CPaintManagerUI::ProcessAsyncNotifications() {
    m_delayedCleanup.clear();
    std::vector<TNotifyUI> queued;
    queued.swap(m_asyncNotify);
    for (auto& msg : queued) SendNotify(msg, false);
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* pFilter) {
    if (!pFilter || std::find(m_preFilters.begin(), m_preFilters.end(), pFilter) != m_preFilters.end())
        return false;
    m_preFilters.push_back(pFilter);
    return true;
}
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* pFilter) {
    auto it = std::find(m_preFilters.begin(), m_preFilters.end(), pFilter);
    if (it == m_preFilters.end()) return false;
    m_preFilters.erase(it);
    return true;
}
// Normal filters see messages first in MessageHandler; pre-filters see them earlier, in
// TranslateMessage, before translation.
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
    if (!pFilter || std::find(m_filters.begin(), m_filters.end(), pFilter) != m_filters.end()) return false;
    m_filters.push_back(pFilter);
    return true;
}
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
    auto it = std::find(m_filters.begin(), m_filters.end(), pFilter);
    if (it == m_filters.end()) return false;
    m_filters.erase(it);
    return true;
}

// Runs the pre-filters in order over a copy of the list. The first one that sets handled wins, and
// its result goes into lRes.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    // Esc closes what is open over the window first: an open drop-down list closes, the window
    // (whose filters would close it) stays for a second Esc.
    if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE && CloseOpenDrop()) {
        lRes = 0;
        return true;
    }
    std::vector<IMessageFilterUI*> filters = m_preFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

// Closes every combo in the tree whose drop window is open, not only the first, and reports
// whether any was open.
bool CPaintManagerUI::CloseOpenDrop() {
    if (!m_pRoot) return false;
    std::vector<CControlUI*> all;
    m_pRoot->CollectControls(all);
    bool closed = false;
    for (CControlUI* control : all) {
        auto* combo = static_cast<CComboUI*>(control->GetInterface(L"Combo"));
        if (combo && combo->GetDropWindow()) {
            combo->CloseDrop();
            closed = true;
        }
    }
    return closed;
}

// ---- Messages --------------------------------------------------------------------------------

TEventUI CPaintManagerUI::MakeEvent(int type, CControlUI* sender, WPARAM wParam, LPARAM lParam) const {
    // The mouse position comes from the cursor now, not from the message, so handlers that know
    // the message's point overwrite ptMouse afterwards. Only Ctrl and Shift go into wKeyState; a
    // negative GetKeyState value means the key is down.
    TEventUI e;
    e.Type = type;
    e.pSender = sender;
    e.dwTimestamp = ::GetTickCount();
    e.wParam = wParam;
    e.lParam = lParam;
    if (m_hWndPaint) {
        POINT pt = {};
        ::GetCursorPos(&pt);
        ::ScreenToClient(m_hWndPaint, &pt);
        e.ptMouse = pt;
    }
    e.wKeyState = static_cast<WORD>((::GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0) |
                                    (::GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0));
    return e;
}

// A control of another manager under pt counts as no control. The old control gets its leave event
// before the new one gets its enter event, and m_pEventHover is updated before each event, so a
// handler sees the current state.
void CPaintManagerUI::UpdateHover(POINT pt) {
    CControlUI* hit = FindControl(pt);
    if (hit && hit->GetManager() != this) hit = nullptr;
    if (hit == m_pEventHover) return;
    if (CControlUI* old = m_pEventHover) {
        m_pEventHover = nullptr;
        TEventUI e = MakeEvent(UIEVENT_MOUSELEAVE, old, 0, 0);
        e.ptMouse = pt;
        old->Event(e);
    }
    if (hit) {
        m_pEventHover = hit;
        TEventUI e = MakeEvent(UIEVENT_MOUSEENTER, hit, 0, 0);
        e.ptMouse = pt;
        hit->Event(e);
    }
}

// Meant for WM_PAINT, because BeginPaint validates the update region. Layout runs first so that
// DoPaint sees current positions. The canvas covers the whole client area, but only ps.rcPaint is
// drawn and copied to the screen.
void CPaintManagerUI::Paint() {
    PAINTSTRUCT ps = {};
    HDC dc = ::BeginPaint(m_hWndPaint, &ps);
    if (!dc) return;
    LayoutNow();
    RECT client = {};
    ::GetClientRect(m_hWndPaint, &client);
    int w = client.right - client.left, h = client.bottom - client.top;
    if (w > 0 && h > 0) {
        // Everything is drawn into a 32-bit bitmap first and copied in one go: no flicker.
        nqx::win::DibCanvas canvas(w, h, dc);
        if (canvas.ok()) {
            // An opaque window starts from white; a transparent one leaves the canvas untouched
            // before the tree draws.
            if (!m_bBackgroundTransparent) {
                nqx::win::UniqueBrush white(::CreateSolidBrush(RGB(255, 255, 255)));
                ::FillRect(canvas.dc(), &client, white.get());
            }
            if (m_pRoot) m_pRoot->DoPaint(canvas.dc(), ps.rcPaint);
            ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                     ps.rcPaint.bottom - ps.rcPaint.top, canvas.dc(), ps.rcPaint.left, ps.rcPaint.top,
                     SRCCOPY);
        }
    }
    ::EndPaint(m_hWndPaint, &ps);
}

// Returns true when the message is consumed and lRes holds its result. False lets the caller's
// default handling run, which is why most mouse and key cases return false even after they deliver
// an event.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    if (!m_hWndPaint) return false;
    {
        std::vector<IMessageFilterUI*> filters = m_filters;
        for (IMessageFilterUI* f : filters) {
            bool handled = false;
            LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
            if (handled) {
                lRes = r;
                return true;
            }
        }
    }
    // The registered id is not a compile-time constant, so it can't be a case label and is checked
    // before the switch.
    if (uMsg == AsyncMessage()) {
        if (wParam == kAsyncReload) {
            RemoveAllImages();
            NeedUpdate();
        }
        ProcessAsyncNotifications();
        lRes = 0;
        return true;
    }
    switch (uMsg) {
        // Reports the background as erased because Paint fills the whole client area itself.
        case WM_ERASEBKGND:
            lRes = 1;
            return true;
        case WM_PAINT:
            Paint();
            lRes = 0;
            return true;
        case WM_SIZE:
            // A minimised window has an empty client area, so layout is skipped then;
            // ApplyRoundCorner checks IsIconic on its own.
            if (m_pRoot && wParam != SIZE_MINIMIZED) {
                m_bUpdateNeeded = true;
                LayoutNow();
                Invalidate();
            }
            ApplyRoundCorner();
            return false;
        case WM_TIMER:
            // Only window ids this manager handed out are turned back into a control and its own
            // id. Any other timer falls through as unhandled.
            for (auto& t : m_timers) {
                if (t->windowId == wParam) {
                    CControlUI* control = t->control;
                    TEventUI e = MakeEvent(UIEVENT_TIMER, control, t->localId, lParam);
                    control->Event(e);
                    lRes = 0;
                    return true;
                }
            }
            return false;
        case WM_MOUSEMOVE: {
            // TrackMouseEvent is armed once per entry into the window. WM_MOUSELEAVE clears the
            // flag, so the next move arms it again.
            if (!m_bMouseTracking) {
                TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWndPaint, 0};
                ::TrackMouseEvent(&tme);
                m_bMouseTracking = true;
            }
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UpdateHover(pt);
            // While a button is down, the pressed control keeps getting moves, even outside its
            // own area, because the window holds the capture.
            CControlUI* target = m_pEventClick ? m_pEventClick : m_pEventHover;
            if (target) {
                TEventUI e = MakeEvent(UIEVENT_MOUSEMOVE, target, wParam, lParam);
                e.ptMouse = pt;
                target->Event(e);
            }
            return false;
        }
        case WM_MOUSELEAVE:
            m_bMouseTracking = false;
            // While a control holds the click, leaving the window does not end its hover.
            if (!m_pEventClick && m_pEventHover) {
                CControlUI* old = m_pEventHover;
                m_pEventHover = nullptr;
                TEventUI e = MakeEvent(UIEVENT_MOUSELEAVE, old, 0, 0);
                old->Event(e);
            }
            return false;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            m_bShowFocusCue = false;
            CControlUI* control = FindControl(pt);
            // The nearest control that takes the keyboard gets the focus.
            CControlUI* focus = control;
            while (focus && !(focus->GetControlFlags() & UIFLAG_TABSTOP)) focus = focus->GetParent();
            // The window takes the keyboard from any native field except the one belonging to the
            // current focus. This happens even for a click on empty space or on a control of
            // another manager.
            if (!IsOwnFieldFocused(focus)) PullKeyboard();
            if (!control || control->GetManager() != this) return false;
            // Focus goes to the nearest tab-stop control among the clicked one and its parents, or
            // to nothing when there is none. This comes before the enabled check, so clicking a
            // disabled control still moves the focus away.
            SetFocus(focus);
            if (!control->IsEnabled()) return false;
            // The pressed control becomes the click target and the window captures the mouse, so
            // WM_LBUTTONUP reaches the control wherever the button is released.
            m_pEventClick = control;
            SetCapture();
            TEventUI e = MakeEvent(uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK, control,
                                   wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            return false;
        }
        case WM_LBUTTONUP: {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // Button-up goes to the control that got the button-down, not to the one under the
            // cursor. Without such a control the message is ignored.
            ReleaseCapture();
            CControlUI* control = m_pEventClick;
            m_pEventClick = nullptr;
            if (!control) return false;
            TEventUI e = MakeEvent(UIEVENT_BUTTONUP, control, wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            return false;
        }
        case WM_RBUTTONDOWN: {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this || !control->IsEnabled()) return false;
            TEventUI e = MakeEvent(UIEVENT_RBUTTONDOWN, control, wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            return false;
        }
        case WM_CONTEXTMENU: {
            // WM_CONTEXTMENU and WM_MOUSEWHEEL carry screen coordinates, unlike the button
            // messages, hence the conversion.
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ScreenToClient(m_hWndPaint, &pt);
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this) return false;
            TEventUI e = MakeEvent(UIEVENT_CONTEXTMENU, control, wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            return false;
        }
        case WM_MOUSEWHEEL: {
            POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ScreenToClient(m_hWndPaint, &pt);
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this) return false;
            TEventUI e = MakeEvent(UIEVENT_SCROLLWHEEL, control, wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            // The wheel counts as consumed when a control of this manager is under the cursor, so
            // default handling does not pass it on.
            lRes = 0;
            return true;
        }
        case WM_KEYDOWN:
            // Tab moves the focus forward and Shift+Tab backward; the key itself is not passed to
            // the focused control.
            if (wParam == VK_TAB) {
                SetNextTabControl(::GetKeyState(VK_SHIFT) >= 0);
                lRes = 0;
                return true;
            }
            [[fallthrough]];
        case WM_KEYUP:
        case WM_CHAR:
            if (m_pFocus) {
                int type =
                    uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : (uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR);
                TEventUI e = MakeEvent(type, m_pFocus, wParam, lParam);
                // chKey is the low part of wParam: a character for WM_CHAR, a virtual-key code for
                // key down and key up.
                e.chKey = static_cast<TCHAR>(wParam);
                m_pFocus->Event(e);
            }
            return false;
        case WM_SETCURSOR: {
            // Handles the cursor only in the client area; borders and caption keep the system's
            // cursors. Returning TRUE in lRes after the control's event tells the system the
            // cursor has been set.
            if (LOWORD(lParam) != HTCLIENT) return false;
            POINT pt = {};
            ::GetCursorPos(&pt);
            ::ScreenToClient(m_hWndPaint, &pt);
            CControlUI* control = FindControl(pt);
            if (!control || control->GetManager() != this) return false;
            TEventUI e = MakeEvent(UIEVENT_SETCURSOR, control, wParam, lParam);
            e.ptMouse = pt;
            control->Event(e);
            lRes = TRUE;
            return true;
        }
        case WM_COMMAND:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC: {
            // Native fields of the controls hear about themselves (reflection).
            HWND child = reinterpret_cast<HWND>(lParam);
            // The reflected form, OCM__BASE plus the message, is sent only to a field that is one
            // of the library's windows and a direct child of this window; its result becomes this
            // message's result.
            if (!child || !IsDuiWindow(child) || ::GetParent(child) != m_hWndPaint) return false;
            lRes = ::SendMessageW(child, OCM__BASE + uMsg, wParam, lParam);
            return true;
        }
        case WM_SETFOCUS:
            // The WM_SETFOCUS caused by PullKeyboard is ignored, because the caller decides which
            // control gets the keyboard.
            if (m_bPullingKeyboard) return false;
            // Only on the first time the window gets the keyboard; later arrivals just hand the
            // keyboard back to the focused control.
            if (!m_bKeyboardCame) {
                m_bKeyboardCame = true;
                // A window of its own (a popup, not a page inside another window, whose holder
                // decides) that opens takes typing at once: in the control it chose, else in its
                // first field.
                const bool child = (::GetWindowLongW(m_hWndPaint, GWL_STYLE) & WS_CHILD) != 0;
                if (!child && !TakesKeyboard(m_pFocus)) {
                    if (CControlUI* field = FindFirstField()) {
                        // Returns before GiveKeyboardToFocus because SetFocus has already sent the
                        // field its SETFOCUS event.
                        SetFocus(field);
                        return false;
                    }
                }
            }
            GiveKeyboardToFocus();
            return false;
        case WM_CAPTURECHANGED:
            // When the capture moves to another window the flag is dropped, so ReleaseCapture
            // won't release a capture this manager no longer holds.
            if (reinterpret_cast<HWND>(lParam) != m_hWndPaint) m_bMouseCapture = false;
            return false;
        case WM_NCDESTROY:
            // Timers are killed while the handle is still valid, and the handle is cleared
            // afterwards so later calls on this manager skip the destroyed window. The manager
            // stays in the process list until its destructor runs.
            RemoveAllTimers();
            m_hWndPaint = NULL;
            return false;
        default:
            return false;
    }
}

}  // namespace DuiLib
