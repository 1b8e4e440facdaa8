// Pictures decoded on worker threads while the window that needs them is being built: the start
// of the main window hands its two large pictures (the skin and the background) to these and goes
// on making its controls; Take waits for one picture only when it is needed.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "atlimage.h"

class PicturePrefetch {
public:
    struct Request {
        std::wstring path;
        bool premultiply = false;  // for pictures drawn blended per pixel
        // An opaque picture held with 32 bits per pixel (no alpha): drawing it on a 32-bit canvas
        // is then a plain copy, not a conversion of every pixel.
        bool widen = false;
        // Requests of one worker decode one after another (small pictures share one), in order.
        int worker = 0;
    };

    PicturePrefetch() = default;
    // Starts one worker per distinct Request::worker.
    explicit PicturePrefetch(std::vector<Request> requests);
    PicturePrefetch(const PicturePrefetch&) = delete;
    PicturePrefetch& operator=(const PicturePrefetch&) = delete;
    // Waits for the workers; pictures not taken are freed.
    ~PicturePrefetch();

    // The picture of requests[index] once decoded (empty when it did not load, or taken before, or
    // never asked for).
    CImage Take(size_t index);

private:
    struct Slot {
        Request request;
        CImage image;
        size_t worker = 0;  // index in workers_
    };
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
};
