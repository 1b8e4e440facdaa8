// Caller-supplied names and texts, measured without reading past their limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace nqx::skf {

// The name's bytes when its length lies in [minLength, maxLength]; only maxLength + 1 bytes are
// ever looked at.
inline std::optional<std::span<const uint8_t>> BoundedName(const char* name, size_t minLength,
                                                           size_t maxLength) {
    const size_t n = strnlen(name, maxLength + 1);
    if (n < minLength || n > maxLength) return std::nullopt;
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name), n);
}

}  // namespace nqx::skf
