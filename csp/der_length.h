// The total length of a DER SEQUENCE from its header alone, for callers that give no length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nqx::csp {

// Definite-length SEQUENCE (short form or up to three length bytes), at most `limit` bytes in all.
inline bool DerTotalLength(const uint8_t* der, size_t limit, size_t* total) {
    if (!der || der[0] != 0x30) return false;
    const uint8_t first = der[1];
    size_t header = 2;
    size_t content = 0;
    if (first < 0x80) {
        content = first;
    } else {
        const size_t n = first & 0x7F;
        if (n == 0 || n > 3) return false;  // indefinite or absurd
        for (size_t i = 0; i < n; ++i) content = content << 8 | der[2 + i];
        if (content < 0x80 || (n > 1 && der[2] == 0)) return false;  // not the shortest form
        header += n;
    }
    if (header + content > limit) return false;
    *total = header + content;
    return true;
}

}  // namespace nqx::csp
