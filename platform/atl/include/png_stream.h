// The pictures of the windows are almost all 8-bit RGB or RGBA PNG files. Those are decoded here
// straight into the caller's bitmap rows, one row at a time: a large picture then takes its
// bitmap's memory and two rows, where the general decoder holds the inflated data and the pixels
// besides. Fresh memory is what a start pays most for under Wine (each new page is a fault).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace nqx::atl {

struct PngHeader {
    int width = 0;
    int height = 0;
    bool alpha = false;  // RGBA: rows are blue, green, red, alpha (not premultiplied); else BGR
};

enum class StreamedPng {
    kDone,       // every row written
    kOtherKind,  // not a picture of this kind (nothing written): the general decoder's case
    kFailed,     // damaged after the header was accepted; the rows written are not whole
};

// begin(header) prepares the target (false: kFailed) and row(y) answers where row y goes (its
// width * 3 or * 4 bytes). Only 8-bit truecolour, with or without alpha and without a tRNS
// chunk, not interlaced, within the sizes DecodePng allows, is taken; the rows come out as
// CopyRowAsBgr writes them from DecodePng's result.
StreamedPng StreamPngAsBgr(std::span<const uint8_t> bytes, const std::function<bool(const PngHeader&)>& begin,
                           const std::function<uint8_t*(int y)>& row);

}  // namespace nqx::atl
