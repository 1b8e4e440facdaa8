// Hex dumps for the diagnostic logs: "%02X " per byte, lines and groups separated as the layout says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace nqx::text {

struct HexDumpLayout {
    size_t lineBytes = 16;            // "\r\n" between lines of this many bytes
    size_t groupBytes = 0;            // "  " between groups within a line; 0: no groups
    bool breakAfterFullLine = false;  // a full last line gets its "\r\n" before the closing one
    size_t maxBytes = SIZE_MAX;       // bytes beyond this are not dumped
    size_t maxChars = SIZE_MAX;       // the text is cut to this length
};

// Always ends with "\r\n" (cut by maxChars aside); no bytes give just "\r\n".
std::string HexDump(std::span<const uint8_t> bytes, const HexDumpLayout& layout);

}  // namespace nqx::text
