#include "picture_prefetch.h"

#include <system_error>

#include "premultiply.h"

PicturePrefetch::PicturePrefetch(std::vector<Request> requests) : slots_(requests.size()) {
    for (size_t i = 0; i < requests.size(); ++i) {
        Slot& slot = slots_[i];
        slot.request = std::move(requests[i]);
        auto decode = [&slot] {
            if (slot.image.Load(slot.request.path.c_str()) == S_OK && slot.request.premultiply)
                PremultiplyAlpha(slot.image);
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
