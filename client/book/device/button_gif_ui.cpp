/*
 * Plays an animated GIF as a DuiLib button's background. SetBkImage reads and decodes the file,
 * builds a player over the decoded image and arms a one-shot timer for the current frame's delay.
 * Each tick advances the player, re-arms the timer and invalidates, and PaintBkImage copies the
 * player's canvas into the control. Stop clears the timer, player, image and file name together,
 * so each load starts clean.
 */
#include "button_gif_ui.h"

#include <windows.h>

#include "files/file_io.h"
#include "gif/gif_decoder.h"
#include "gif/gif_player.h"

using namespace DuiLib;

namespace {

constexpr UINT kFrameTimer = 0x6A1F;
// 4 << 20 bytes, that is 4 MiB: the bound handed to the file read.
constexpr size_t kMaxGifBytes = 4u << 20;

}  // namespace

CControlUI* CreateButtonGif(LPCTSTR className) {
    // Any other class name, or none, gets null.
    if (className && std::wstring(className) == kButtonGifClass) return new CButtonGifUI;
    return nullptr;
}

CButtonGifUI::CButtonGifUI() = default;

CButtonGifUI::~CButtonGifUI() {
    // The KillTimer call without a timer id is used so that no timer of this control outlives it.
    if (m_pManager) m_pManager->KillTimer(this);
}

LPCTSTR CButtonGifUI::GetClass() const {
    return L"ButtonGifUI";
}

LPVOID CButtonGifUI::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::wstring(pstrName) == kButtonGifClass) return this;
    return CButtonUI::GetInterface(pstrName);
}

void CButtonGifUI::Stop() {
    if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
    m_player.reset();
    m_image.reset();
    m_file.clear();
}

void CButtonGifUI::SetBkImage(LPCTSTR file) {
    // Stop runs first, so a failed load leaves no earlier animation playing and Animation() empty.
    Stop();
    if (file && *file) {
        const std::wstring path = std::wstring(CPaintManagerUI::GetResourcePath().GetData()) + file;
        if (auto data = nqx::files::ReadFileBounded(path, kMaxGifBytes)) {
            auto decoded = nqx::gif::Decode(*data);
            if (decoded.image && !decoded.image->frames.empty()) {
                m_image = std::make_unique<nqx::gif::Image>(std::move(*decoded.image));
                m_player = std::make_unique<nqx::gif::Player>(*m_image, 0x00FFFFFF);
                // The first frame at once: until the first tick the box would show only its
                // background, a white square over the picture beneath it.
                m_player->Restart();
                m_file = file;
                ScheduleNextFrame();
            }
        }
    }
    Invalidate();
}

void CButtonGifUI::ScheduleNextFrame() {
    // A single-frame GIF, or a control with no manager yet, arms no timer, and the first frame
    // simply stays drawn.
    if (!m_pManager || !m_player || m_image->frames.size() < 2) return;
    m_pManager->SetTimer(this, kFrameTimer, nqx::gif::FrameDelayMs(m_image->frames[m_player->current()]));
}

void CButtonGifUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER && event.wParam == kFrameTimer) {
        // The timer is killed and re-armed on each tick because each frame has its own delay, read
        // from the frame that is now current.
        if (m_pManager) m_pManager->KillTimer(this, kFrameTimer);
        if (m_player) {
            m_player->Advance();
            ScheduleNextFrame();
            Invalidate();
        }
        return;
    }
    CButtonUI::DoEvent(event);
}

void CButtonGifUI::PaintBkImage(HDC hDC) {
    if (!m_player || m_player->width() <= 0 || m_player->height() <= 0) return;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_player->width();
    // A negative height makes this a top-down DIB, so the canvas's first row is drawn at the top.
    info.bmiHeader.biHeight = -m_player->height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The canvas is opaque (background filled), so a plain copy scaled to the control is right.
    const int width = m_player->width(), height = m_player->height();
    const int boxWidth = m_rcItem.right - m_rcItem.left, boxHeight = m_rcItem.bottom - m_rcItem.top;
    // Centred when the box is larger: a 60-pixel frame in a 100-pixel box starts 20 pixels in.
    // When the box is smaller, the whole frame is shrunk to fit from the box's edge.
    const int x = m_rcItem.left + (boxWidth > width ? (boxWidth - width) / 2 : 0);
    const int y = m_rcItem.top + (boxHeight > height ? (boxHeight - height) / 2 : 0);
    ::StretchDIBits(hDC, x, y, boxWidth < width ? boxWidth : width, boxHeight < height ? boxHeight : height,
                    0, 0, width, height, m_player->canvas().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}
