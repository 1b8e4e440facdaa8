/*
 * Writes each byte as two upper-case hex digits and a space. A line starts every lineBytes bytes
 * with "\r\n", and two spaces separate groups within a line. The dump ends with "\r\n" and is then
 * cut to maxChars.
 */
#include "text/hex_dump.h"

#include <algorithm>

namespace nqx::text {

std::string HexDump(std::span<const uint8_t> bytes, const HexDumpLayout& layout) {
    static const char kHex[] = "0123456789ABCDEF";
    const size_t n = std::min(bytes.size(), layout.maxBytes);
    // A lineBytes of 0 is treated as 1, so the modulo below never divides by zero.
    const size_t line = std::max<size_t>(layout.lineBytes, 1);
    std::string out;
    out.reserve(std::min(n * 4 + 4, layout.maxChars));
    // Formatting stops once maxChars is reached, so a huge input is not dumped in full; the final
    // resize trims the overshoot.
    for (size_t i = 0; i < n && out.size() < layout.maxChars; ++i) {
        // A line break wins over a group gap. With lineBytes 4 and groupBytes 2, byte 4 gets only
        // "\r\n".
        if (i != 0 && i % line == 0)
            out += "\r\n";
        else if (i != 0 && layout.groupBytes != 0 && i % layout.groupBytes == 0)
            out += "  ";
        const char entry[3] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15], ' '};
        out.append(entry, 3);
    }
    // With 4 bytes and lineBytes 2, the last line is full, so it gets its own "\r\n" before the
    // closing one.
    if (layout.breakAfterFullLine && n != 0 && n % line == 0) out += "\r\n";
    out += "\r\n";
    if (out.size() > layout.maxChars) out.resize(layout.maxChars);
    return out;
}

}  // namespace nqx::text
