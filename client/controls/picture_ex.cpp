/*
 * Loads a picture from a file or a block of global memory and shows it in a static control through
 * an off-screen DIB canvas. Load decodes GIF data into frames for a player and hands any other
 * format to OLE's picture loader; PrepareCanvas then sizes the window and canvas to the picture.
 * Draw renders a still picture into the canvas once, or restarts the player and steps it on a
 * window timer, copying each frame into the canvas. OnPaint only copies the canvas, whole or the
 * paint rectangle, to the window; UnLoad returns every member to its empty state.
 */
#include "picture_ex.h"

#include <algorithm>

#include "win/handles.h"

namespace {

// Owners for movable global memory and for its lock.
struct GlobalMemory {
    explicit GlobalMemory(HGLOBAL h) : handle(h) {}
    GlobalMemory(const GlobalMemory&) = delete;
    GlobalMemory& operator=(const GlobalMemory&) = delete;
    ~GlobalMemory() {
        if (handle) ::GlobalFree(handle);
    }
    HGLOBAL handle;
};

struct LockedGlobal {
    // data is null when the lock fails, and only a successful lock is undone.
    explicit LockedGlobal(HGLOBAL h) : handle(h), data(static_cast<uint8_t*>(::GlobalLock(h))) {}
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    ~LockedGlobal() {
        if (data) ::GlobalUnlock(handle);
    }
    HGLOBAL handle;
    uint8_t* data;
};

// Colours as the player keeps them (0x00RRGGBB) from and to a COLORREF (0x00BBGGRR).
uint32_t ToPixel(COLORREF c) {
    // E.g. RGB(255, 128, 0), stored as 0x000080FF, becomes 0x00FF8000.
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPictureEx, CStatic)
ON_WM_PAINT()
ON_WM_DESTROY()
ON_WM_TIMER()
END_MESSAGE_MAP()

CPictureEx::CPictureEx() = default;

CPictureEx::~CPictureEx() {
    UnLoad();
}

BOOL CPictureEx::Load(LPCWSTR path) {
    nqx::win::UniqueFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    // A file that can't be opened, whose size can't be read, or that is empty returns FALSE.
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0) return FALSE;
    // Pictures larger than any the decoders accept are not read into memory at all.
    if (static_cast<unsigned long long>(size.QuadPart) > nqx::gif::Limits().maxInputBytes) return FALSE;
    const DWORD bytes = static_cast<DWORD>(size.QuadPart);
    GlobalMemory memory(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory.handle) return FALSE;
    {
        LockedGlobal lock(memory.handle);
        DWORD read = 0;
        if (!lock.data || !::ReadFile(file.get(), lock.data, bytes, &read, nullptr) || read != bytes)
            return FALSE;
    }
    // memory is freed when this function returns, so the picture has to be decoded from it within
    // this call.
    return Load(memory.handle, bytes);
}

BOOL CPictureEx::Load(HGLOBAL global, DWORD size) {
    // Any earlier picture is dropped first and every failure below unloads again, so a failed Load
    // leaves the control empty.
    UnLoad();
    if (!global || size == 0 || ::GlobalSize(global) < size) return FALSE;
    m_nDataSize = static_cast<int>(size);
    bool isGif = false;
    {
        LockedGlobal lock(global);
        if (!lock.data) return FALSE;
        // GIF or not is decided from the data itself.
        isGif = nqx::gif::LooksLikeGif({lock.data, size});
        if (isGif) {
            m_bIsGIF = true;
            auto decoded = nqx::gif::Decode({lock.data, size});
            if (!decoded.image) {
                UnLoad();
                return FALSE;
            }
            m_gif = std::move(decoded.image);
            m_nWidth = m_gif->width;
            m_nHeight = m_gif->height;
        }
    }
    // Data that isn't GIF goes to OLE; the GIF path has already set width and height.
    if (!isGif && !LoadPicture(global, size)) {
        UnLoad();
        return FALSE;
    }
    if (!PrepareCanvas()) {
        UnLoad();
        return FALSE;
    }
    return TRUE;
}

BOOL CPictureEx::LoadPicture(HGLOBAL global, DWORD size) {
    IStream* stream = nullptr;
    // FALSE leaves the global memory with the caller; releasing the stream doesn't free it.
    if (FAILED(::CreateStreamOnHGlobal(global, FALSE, &stream)) || !stream) return FALSE;
    std::unique_ptr<IStream, ReleaseCom> streamOwner(stream);
    IPicture* picture = nullptr;
    if (FAILED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&picture))) ||
        !picture)
        return FALSE;
    m_picture.reset(picture);
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    m_picture->get_Width(&hmWidth);
    m_picture->get_Height(&hmHeight);
    nqx::win::WindowDc screen(nullptr);
    // HIMETRIC is hundredths of a millimetre, 2540 to the inch; e.g. 2646 units at 96 dpi give
    // MulDiv(2646, 96, 2540) = 100 pixels.
    m_nWidth = ::MulDiv(hmWidth, ::GetDeviceCaps(screen.get(), LOGPIXELSX), 2540);
    m_nHeight = ::MulDiv(hmHeight, ::GetDeviceCaps(screen.get(), LOGPIXELSY), 2540);
    const auto maxSide = static_cast<int>(nqx::gif::Limits().maxSide);
    // A zero side, or one larger than the GIF limits' maxSide, fails the load, so the canvas size
    // stays bounded for both kinds of picture.
    return m_nWidth > 0 && m_nHeight > 0 && m_nWidth <= maxSide && m_nHeight <= maxSide;
}

BOOL CPictureEx::PrepareCanvas() {
    // The window takes the picture's size.
    if (m_hWnd) SetWindowPos(nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    nqx::win::WindowDc screen(m_hWnd);
    auto canvas = std::make_unique<nqx::win::DibCanvas>(m_nWidth, m_nHeight, screen.get());
    if (!canvas->ok()) return FALSE;
    m_canvas = std::move(canvas);
    m_clrBackground = RGB(255, 255, 255);
    const RECT all{0, 0, m_nWidth, m_nHeight};
    ::FillRect(m_canvas->dc(), &all, ::GetSysColorBrush(COLOR_WINDOW));
    if (m_gif) m_player = std::make_unique<nqx::gif::Player>(*m_gif, ToPixel(m_clrBackground));
    m_bReady = true;
    return TRUE;
}

BOOL CPictureEx::Draw() {
    if (!m_bReady) return FALSE;
    if (m_player) {
        m_player->Restart();
        ShowPlayerFrame();
        // A single-frame GIF shows at once and returns TRUE; an animated one returns FALSE after
        // its timer starts.
        if (m_gif->frames.size() == 1) return TRUE;
        m_bIsPlaying = true;
        ScheduleNextFrame();
        return FALSE;
    }
    if (!m_picture) return FALSE;
    OLE_XSIZE_HIMETRIC hmWidth = 0;
    OLE_YSIZE_HIMETRIC hmHeight = 0;
    m_picture->get_Width(&hmWidth);
    m_picture->get_Height(&hmHeight);
    // Picture space runs upwards: the source starts at the top and has a negative height.
    if (FAILED(m_picture->Render(m_canvas->dc(), 0, 0, m_nWidth, m_nHeight, 0, hmHeight, hmWidth, -hmHeight,
                                 nullptr)))
        return FALSE;
    if (m_hWnd) Invalidate(FALSE);
    return TRUE;
}

void CPictureEx::ShowPlayerFrame() {
    ::GdiFlush();
    const auto& pixels = m_player->canvas();
    // The player's pixels are copied over the canvas bits as they are, so both must have the
    // picture's size and pixel layout.
    std::copy(pixels.begin(), pixels.end(), m_canvas->bits());
    if (m_hWnd) Invalidate(FALSE);
}

void CPictureEx::ScheduleNextFrame() {
    // Setting the same timer id again each frame replaces the previous interval, so each frame
    // waits its own delay.
    if (m_hWnd) SetTimer(kFrameTimer, m_player->CurrentDelayMs());
}

void CPictureEx::OnTimer(UINT_PTR id) {
    if (id != kFrameTimer) {
        Default();
        return;
    }
    // A tick that arrives after Stop, or without a player, kills the timer instead of advancing.
    if (!m_bIsPlaying || !m_player) {
        KillTimer(kFrameTimer);
        return;
    }
    m_player->Advance();
    ShowPlayerFrame();
    ScheduleNextFrame();
}

void CPictureEx::Stop() {
    m_bIsPlaying = false;
    if (m_hWnd) KillTimer(kFrameTimer);
}

void CPictureEx::UnLoad() {
    // Stopping first keeps a timer tick from reaching a player that is about to be freed.
    Stop();
    m_player.reset();
    m_gif.reset();
    m_picture.reset();
    m_canvas.reset();
    m_PaintRect = RECT{};
    m_nWidth = m_nHeight = 0;
    m_clrBackground = RGB(255, 255, 255);
    m_nDataSize = 0;
    m_bIsGIF = false;
    m_bReady = false;
}

void CPictureEx::SetBkColor(COLORREF color) {
    // Before a picture is ready there is no canvas to fill.
    if (!m_bReady) return;
    m_clrBackground = color;
    if (m_player) m_player->SetBackground(ToPixel(color));
    CBrush brush(color);
    const RECT all{0, 0, m_nWidth, m_nHeight};
    ::FillRect(m_canvas->dc(), &all, brush);
    if (m_hWnd) Invalidate(FALSE);
}

void CPictureEx::SetPaintRect(const RECT* rect) {
    m_PaintRect = rect ? *rect : RECT{};
}

BOOL CPictureEx::GetPaintRect(RECT* rect) const {
    if (!rect) return FALSE;
    *rect = m_PaintRect;
    return TRUE;
}

int CPictureEx::GetFrameCount() const {
    if (m_gif) return static_cast<int>(m_gif->frames.size());
    return m_picture ? 1 : 0;
}

int CPictureEx::GetCurrentFrame() const {
    return m_player ? static_cast<int>(m_player->current()) : 0;
}

void CPictureEx::OnPaint() {
    CPaintDC dc(this);
    if (!m_canvas) return;
    // A paint rectangle with a positive width copies that part of the canvas to the window's
    // top-left, e.g. {10, 20, 60, 50} copies 50 x 30 pixels from (10, 20); otherwise the whole
    // canvas is copied.
    if (m_PaintRect.right - m_PaintRect.left > 0) {
        ::BitBlt(dc.m_hDC, 0, 0, m_PaintRect.right - m_PaintRect.left, m_PaintRect.bottom - m_PaintRect.top,
                 m_canvas->dc(), m_PaintRect.left, m_PaintRect.top, SRCCOPY);
    } else {
        ::BitBlt(dc.m_hDC, 0, 0, m_nWidth, m_nHeight, m_canvas->dc(), 0, 0, SRCCOPY);
    }
}

void CPictureEx::OnDestroy() {
    // The timer is stopped here while the window still exists, since KillTimer needs m_hWnd.
    Stop();
    Default();
}
