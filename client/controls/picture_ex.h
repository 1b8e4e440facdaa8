// CPictureEx: a static that shows a picture file and plays animated GIF files. GIF files go
// through the bounded decoder of gif/; other pictures through the system's picture loader. The
// animation runs on a window timer set to each frame's delay, so it draws on the window's own
// thread and costs nothing between frames.
#pragma once

#include <memory>
#include <optional>

#include <ole2.h>
#include <olectl.h>

#include "afxwin.h"
#include "gif/gif_decoder.h"
#include "gif/gif_player.h"
#include "win/dib_section.h"

class CPictureEx : public CStatic {
public:
    static constexpr UINT_PTR kFrameTimer = 1;

    CPictureEx();
    ~CPictureEx() override;

    // Reads the file whole (writers shut out) and loads it; FALSE on any failure.
    BOOL Load(LPCWSTR path);
    // Loads from movable global memory of the given size; the memory stays the caller's.
    BOOL Load(HGLOBAL global, DWORD size);
    // Renders a still picture (TRUE) or starts the animation of a GIF of several frames (FALSE).
    BOOL Draw();
    void Stop();
    void UnLoad();
    // When ready: the colour of disposal 2 and of the wrap-around, and the whole image filled.
    void SetBkColor(COLORREF color);
    void SetPaintRect(const RECT* rect);
    BOOL GetPaintRect(RECT* rect) const;

    bool IsGIF() const { return m_bIsGIF; }
    bool IsPlaying() const { return m_bIsPlaying; }
    bool IsReady() const { return m_bReady; }
    int GetFrameCount() const;
    int GetCurrentFrame() const;
    SIZE GetSize() const { return {m_nWidth, m_nHeight}; }
    // The off-screen picture (null before a load), for tests and snapshots.
    HDC GetOffscreenDC() const { return m_canvas ? m_canvas->dc() : nullptr; }

    void OnPaint();
    void OnDestroy();
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    BOOL LoadBytes(const uint8_t* data, size_t size);
    BOOL LoadPicture(HGLOBAL global, DWORD size);
    BOOL PrepareCanvas();
    void ShowPlayerFrame();
    void ScheduleNextFrame();

    RECT m_PaintRect{};
    int m_nWidth = 0, m_nHeight = 0;
    COLORREF m_clrBackground = RGB(255, 255, 255);
    int m_nDataSize = 0;
    bool m_bIsGIF = false;
    bool m_bIsPlaying = false;
    bool m_bReady = false;
    std::unique_ptr<nqx::win::DibCanvas> m_canvas;  // the off-screen picture
    std::optional<nqx::gif::Image> m_gif;           // decoded frames of a GIF
    std::unique_ptr<nqx::gif::Player> m_player;
    struct ReleaseCom {
        void operator()(IUnknown* p) const { p->Release(); }
    };
    std::unique_ptr<IPicture, ReleaseCom> m_picture;  // a still picture of another kind
};
