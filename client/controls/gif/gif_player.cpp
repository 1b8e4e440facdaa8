/*
 * Keeps a canvas of 0x00RRGGBB pixels and steps through the image's frames in order. Advance
 * undoes the current frame by its disposal, then draws the next one with its transparent pixels
 * left out, and wraps to frame 0 on a canvas cleared to the background. saved_ carries a
 * disposal-3 frame's covered area from Draw to the following Dispose. The constructor draws no
 * frame, so Restart comes before the canvas is first shown. The Image is held by reference and
 * must outlive the player.
 */
#include "gif/gif_player.h"

#include <algorithm>

namespace nqx::gif {

namespace {

// The part of a frame inside the canvas.
struct Clip {
    int x0, y0, x1, y1;
};
// Each edge is clamped to the canvas: a 2-wide frame at x 3 on a 4-wide canvas gives x0 3 and x1
// 4, and a frame starting at or past the edge gives an empty range.
Clip ClipFrame(const Frame& f, int width, int height) {
    return {std::min<int>(f.x, width), std::min<int>(f.y, height), std::min<int>(f.x + f.width, width),
            std::min<int>(f.y + f.height, height)};
}

}  // namespace

Player::Player(const Image& image, uint32_t background)
    : image_(image), background_(background & 0xFFFFFF), width_(image.width), height_(image.height) {
    canvas_.assign(size_t(width_) * height_, background_);
}

void Player::SetBackground(uint32_t background) {
    background_ = background & 0xFFFFFF;
    std::fill(canvas_.begin(), canvas_.end(), background_);
}

void Player::Restart() {
    std::fill(canvas_.begin(), canvas_.end(), background_);
    saved_.clear();
    current_ = 0;
    if (!image_.frames.empty()) Draw(image_.frames[0]);
}

void Player::Advance() {
    if (image_.frames.empty()) return;
    Dispose(image_.frames[current_]);
    if (++current_ == image_.frames.size()) {
        current_ = 0;
        std::fill(canvas_.begin(), canvas_.end(), background_);
    }
    Draw(image_.frames[current_]);
}

uint32_t Player::CurrentDelayMs() const {
    return image_.frames.empty() ? 0 : FrameDelayMs(image_.frames[current_]);
}

void Player::Draw(const Frame& frame) {
    const Clip c = ClipFrame(frame, width_, height_);
    saved_.clear();
    if (frame.disposal == 3) {
        for (int y = c.y0; y < c.y1; ++y)
            saved_.insert(saved_.end(), canvas_.begin() + (ptrdiff_t(y) * width_ + c.x0),
                          canvas_.begin() + (ptrdiff_t(y) * width_ + c.x1));
    }
    for (int y = c.y0; y < c.y1; ++y) {
        const uint32_t* source = frame.pixels.data() + size_t(y - frame.y) * frame.width;
        uint32_t* target = canvas_.data() + size_t(y) * width_;
        for (int x = c.x0; x < c.x1; ++x) {
            const uint32_t p = source[x - frame.x];
            // Alpha 0 marks a transparent pixel, which leaves what earlier frames drew in place;
            // kept pixels lose their alpha to match the canvas format.
            if (p >> 24) target[x] = p & 0xFFFFFF;
        }
    }
}

void Player::Dispose(const Frame& frame) {
    const Clip c = ClipFrame(frame, width_, height_);
    if (frame.disposal == 2) {
        for (int y = c.y0; y < c.y1; ++y)
            std::fill(canvas_.begin() + (ptrdiff_t(y) * width_ + c.x0),
                      canvas_.begin() + (ptrdiff_t(y) * width_ + c.x1), background_);
    } else if (frame.disposal == 3 && !saved_.empty()) {
        // saved_ holds the clipped area's rows back to back, each x1 - x0 pixels long, just as
        // Draw copied them before drawing.
        const size_t row = size_t(c.x1 - c.x0);
        for (int y = c.y0; y < c.y1; ++y)
            std::copy_n(saved_.begin() + ptrdiff_t(size_t(y - c.y0) * row), row,
                        canvas_.begin() + (ptrdiff_t(y) * width_ + c.x0));
    }
    saved_.clear();
}

}  // namespace nqx::gif
