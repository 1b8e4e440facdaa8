// Plays a decoded GIF onto a canvas of the logical screen's size: each step draws the current
// frame over what the previous frames left, after the previous frame's disposal (2: back to the
// background colour, 3: the area it covered restored). Portable, so the window only copies pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/gif_decoder.h"

namespace nqx::gif {

class Player {
public:
    // Canvas filled with the background colour (0xAARRGGBB, alpha ignored).
    Player(const Image& image, uint32_t background);

    // Back to frame 0 on a canvas of the background colour, frame 0 drawn.
    void Restart();
    // Disposes the current frame and draws the next; after the last frame the canvas is cleared
    // and frame 0 comes again.
    void Advance();

    // The colour of disposal 2 and of the wrap-around; the whole canvas is filled with it.
    void SetBackground(uint32_t background);

    size_t current() const { return current_; }
    uint32_t CurrentDelayMs() const;
    // 0x00RRGGBB pixels, row by row from the top.
    const std::vector<uint32_t>& canvas() const { return canvas_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void Draw(const Frame& frame);
    void Dispose(const Frame& frame);

    const Image& image_;
    uint32_t background_;
    int width_, height_;
    size_t current_ = 0;
    std::vector<uint32_t> canvas_;
    std::vector<uint32_t> saved_;  // area under a frame with disposal 3
};

}  // namespace nqx::gif
