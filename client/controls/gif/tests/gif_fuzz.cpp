// Fuzz target: any bytes through the GIF decoder, and every frame it gives through the player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gif/gif_decoder.h"
#include "gif/gif_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Limits keep a hostile header from asking for huge buffers: at most 1024 per side, 64 frames
    // and 8u << 20 = 8,388,608 bytes of 4-byte pixels in all, which the checks below hold the
    // decoder to.
    nqx::gif::Limits limits;
    limits.maxSide = 1024;
    limits.maxFrames = 64;
    limits.maxPixelBytes = 8u << 20;
    const auto result = nqx::gif::Decode({data, size}, limits);
    if (!result.image) return 0;
    const auto& image = *result.image;
    size_t bytes = 0;
    for (const auto& f : image.frames) {
        // A frame whose pixel count is not width times height, or whose disposal does not fit in
        // three bits, aborts so the fuzzer records it as a crash.
        if (f.pixels.size() != size_t(f.width) * f.height || f.disposal > 7) std::abort();
        bytes += f.pixels.size() * 4;
    }
    if (image.frames.empty() || image.frames.size() > limits.maxFrames || bytes > limits.maxPixelBytes)
        std::abort();
    nqx::gif::Player player(image, 0xFFFFFF);
    player.Restart();
    // One advance more than there are frames makes the player wrap past the last frame back to
    // frame 0.
    for (size_t i = 0; i < image.frames.size() + 1; ++i) player.Advance();
    if (player.canvas().size() != size_t(image.width) * image.height) std::abort();
    return 0;
}
