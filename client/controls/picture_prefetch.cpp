#include "picture_prefetch.h"

#include <cstdint>
#include <system_error>

#include "premultiply.h"

namespace {

// The 24-bit picture as 32 bits per pixel, opaque; any other picture as it is.
CImage Widened(CImage picture) {
    if (picture.GetBPP() != 24) return picture;
    CImage wide;
    if (!wide.Create(picture.GetWidth(), picture.GetHeight(), 32)) return picture;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const auto* from = static_cast<const uint8_t*>(picture.GetPixelAddress(0, y));
        auto* to = static_cast<uint8_t*>(wide.GetPixelAddress(0, y));
        for (int x = 0; x < picture.GetWidth(); ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF;
        }
    }
    return wide;
}

}  // namespace

PicturePrefetch::PicturePrefetch(std::vector<Request> requests) : slots_(requests.size()) {
    for (size_t i = 0; i < requests.size(); ++i) {
        Slot& slot = slots_[i];
        slot.request = std::move(requests[i]);
        auto decode = [&slot] {
            if (slot.image.Load(slot.request.path.c_str()) != S_OK) return;
            if (slot.request.premultiply) PremultiplyAlpha(slot.image);
            if (slot.request.widen) slot.image = Widened(static_cast<CImage&&>(slot.image));
        };
        // Each worker touches only its own slot until it is joined; without a thread the picture
        // is decoded here.
        try {
            slot.worker = std::thread(decode);
        } catch (const std::system_error&) {
            decode();
        }
    }
}

PicturePrefetch::~PicturePrefetch() {
    for (Slot& slot : slots_)
        if (slot.worker.joinable()) slot.worker.join();
}

CImage PicturePrefetch::Take(size_t index) {
    if (index >= slots_.size()) return CImage();
    Slot& slot = slots_[index];
    if (slot.worker.joinable()) slot.worker.join();
    return static_cast<CImage&&>(slot.image);
}
