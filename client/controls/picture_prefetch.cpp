/*
 * Decodes each request's picture on a worker thread and keeps it in that request's slot until Take
 * moves it out. The constructor groups requests by their distinct worker number, in order of first
 * appearance, and starts one thread per group that decodes its slots in order. If a thread cannot
 * start, that group is decoded right in the constructor and an empty thread holds its place. Take
 * joins the slot's worker before reading the image, and the destructor joins any worker still
 * running.
 */
#include "picture_prefetch.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "premultiply.h"

namespace {

// The 24-bit picture as 32 bits per pixel, opaque; any other picture as it is.
CImage Widened(CImage picture) {
    // Only 24-bit pictures are widened; if the 32-bit image cannot be created, the original comes
    // back unchanged.
    if (picture.GetBPP() != 24) return picture;
    CImage wide;
    if (!wide.Create(picture.GetWidth(), picture.GetHeight(), 32)) return picture;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        const auto* from = static_cast<const uint8_t*>(picture.GetPixelAddress(0, y));
        auto* to = static_cast<uint8_t*>(wide.GetPixelAddress(0, y));
        // Copied pixel by pixel because a source pixel is 3 bytes and a target pixel 4; the added
        // alpha byte is set opaque, since a 24-bit source has none.
        for (int x = 0; x < picture.GetWidth(); ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF;
        }
    }
    return wide;
}

void Decode(PicturePrefetch::Request& request, CImage& image) {
    // A failed load leaves the slot's image empty, and Take returns it that way.
    if (image.Load(request.path.c_str()) != S_OK) return;
    if (request.premultiply) PremultiplyAlpha(image);
    if (request.widen) image = Widened(static_cast<CImage&&>(image));
}

}  // namespace

PicturePrefetch::PicturePrefetch(std::vector<Request> requests) : slots_(requests.size()) {
    std::vector<int> names;  // Request::worker of each worker
    for (size_t i = 0; i < requests.size(); ++i) {
        slots_[i].request = std::move(requests[i]);
        const auto found = std::find(names.begin(), names.end(), slots_[i].request.worker);
        // The position of the worker number among those seen so far becomes the thread index:
        // numbers 5, 5, 2 give slot workers 0, 0, 1 and two threads.
        slots_[i].worker = static_cast<size_t>(found - names.begin());
        if (found == names.end()) names.push_back(slots_[i].request.worker);
    }
    workers_.reserve(names.size());
    for (size_t w = 0; w < names.size(); ++w) {
        // Each worker touches only its own slots until it is joined; without a thread the
        // pictures are decoded here.
        auto decode = [this, w] {
            for (Slot& slot : slots_)
                if (slot.worker == w) Decode(slot.request, slot.image);
        };
        try {
            workers_.emplace_back(decode);
        } catch (const std::system_error&) {
            workers_.emplace_back();
            decode();
        }
    }
}

PicturePrefetch::~PicturePrefetch() {
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

CImage PicturePrefetch::Take(size_t index) {
    if (index >= slots_.size()) return CImage();
    Slot& slot = slots_[index];
    // This join is the only synchronisation before slot.image is read. Once joined, or when the
    // group was decoded without a thread, the worker is not joinable, so later Takes from the same
    // group do not wait.
    if (workers_[slot.worker].joinable()) workers_[slot.worker].join();
    return static_cast<CImage&&>(slot.image);
}
