#include "png_decode.h"

#include "files/file_io.h"
#include "png_chunks.h"

#include <cstdlib>
#include <memory>

namespace {

// The decoder's buffers: the largest picture allowed at 16 bits a channel, with its row filters. A
// file whose data inflates beyond that (its header tells the size; a deflate stream can grow a
// thousandfold) is refused when the buffer would have to grow past it.
constexpr size_t kMaxDecodeBuffer = static_cast<size_t>(nqx::atl::kMaxPngPixels) * 8 + (size_t{1} << 20);

void* BoundedMalloc(size_t size) {
    return size <= kMaxDecodeBuffer ? std::malloc(size) : nullptr;
}
void* BoundedRealloc(void* block, size_t size) {
    return size <= kMaxDecodeBuffer ? std::realloc(block, size) : nullptr;
}

}  // namespace

// The decoder is compiled here, for PNG only, reading from memory: no stdio, no other formats.
#define STBI_MALLOC(size) BoundedMalloc(size)
#define STBI_REALLOC(block, size) BoundedRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STBI_NO_THREAD_LOCALS
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

static_assert(STBI_MAX_DIMENSIONS == nqx::atl::kMaxPngSide);

namespace nqx::atl {

namespace {

// Whether the file says it carries transparency: an alpha channel, or a tRNS chunk before IDAT.
// Called on a file the decoder has accepted, so the chunk walk only has to stay in bounds.
bool DeclaresAlpha(std::span<const uint8_t> bytes) {
    constexpr size_t kColourTypeAt = 8 + 8 + 9;  // signature, IHDR length and type, then 9 bytes
    if (bytes.size() <= kColourTypeAt) return false;
    const uint8_t colourType = bytes[kColourTypeAt];
    if (colourType == 4 || colourType == 6) return true;
    ByteReader reader(bytes);
    reader.Skip(8);  // the signature
    PngChunkHead head;
    while (ReadPngChunkHead(reader, &head)) {
        if (head.Is("tRNS")) return true;
        if (head.Is("IDAT")) return false;
        if (!ReadPngChunkData(reader, head, nullptr)) return false;
    }
    return false;
}

}  // namespace

void PngPixelsFree::operator()(uint8_t* pixels) const {
    stbi_image_free(pixels);
}

void CopyRowAsBgr(const DecodedPng& png, int y, uint8_t* to, int toBytesPerPixel) {
    const uint8_t* from = png.Row(y);
    const int step = png.BytesPerPixel();
    for (int x = 0; x < png.width; ++x, from += step, to += toBytesPerPixel) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (toBytesPerPixel == 4) to[3] = png.alpha ? from[3] : 0xFF;
    }
}

std::optional<DecodedPng> DecodePng(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    const auto* data = bytes.data();
    const int size = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return std::nullopt;
    if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide ||
        int64_t{width} * height > kMaxPngPixels)
        return std::nullopt;

    DecodedPng picture;
    picture.alpha = DeclaresAlpha(bytes);
    // Three bytes a pixel for opaque pictures: nothing is widened that would be dropped again.
    const int wanted = picture.BytesPerPixel();
    int gotWidth = 0, gotHeight = 0;
    picture.pixels.reset(stbi_load_from_memory(data, size, &gotWidth, &gotHeight, &channels, wanted));
    if (!picture.pixels || gotWidth != width || gotHeight != height) return std::nullopt;
    picture.width = width;
    picture.height = height;
    return picture;
}

std::optional<DecodedPng> LoadPngFile(const std::wstring& path) {
    const auto file = files::ReadFileBounded(path, kMaxPngFile);
    if (!file) return std::nullopt;
    return DecodePng(*file);
}

}  // namespace nqx::atl
