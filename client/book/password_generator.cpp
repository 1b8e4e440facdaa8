/*
 * Builds passwords from the chosen character sets using a caller-supplied byte source, by default
 * BCryptGenRandom. UniformBelow turns raw 32-bit draws into unbiased indices, and GeneratePassword
 * uses it for the picks and the shuffle.
 */
#include "password_generator.h"

#include <windows.h>

#include <bcrypt.h>

#include <utility>
#include <vector>

#include "secret_text.h"

namespace book {

bool SystemRandomBytes(void* out, size_t size) {
    return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool UniformBelow(const RandomBytes& random, uint32_t bound, uint32_t& value) {
    if (bound == 0) return false;
    // Values at or above the largest multiple of bound would favour the small results.
    const uint32_t limit = UINT32_MAX - (UINT32_MAX % bound + 1) % bound;
    // At most 64 draws are tried; if all are rejected the call fails rather than return a biased
    // value.
    for (int tries = 0; tries < 64; ++tries) {
        uint32_t draw = 0;
        if (!random(&draw, sizeof draw)) return false;
        if (draw <= limit) {
            value = draw % bound;
            return true;
        }
    }
    return false;
}

std::wstring GeneratePassword(CharacterSets sets, int length, const RandomBytes& random) {
    if (length < kMinPasswordLength || length > kMaxPasswordLength) return {};
    std::vector<std::string_view> chosen;
    if (sets.digits) chosen.push_back(kDigits);
    if (sets.lower) chosen.push_back(kLower);
    if (sets.upper) chosen.push_back(kUpper);
    if (sets.symbols) chosen.push_back(kSymbols);
    // Length is at least 6 and at most 4 sets exist, so one character per set always fits.
    if (chosen.empty()) return {};
    std::string all;
    for (std::string_view set : chosen) all += set;

    // SecretText wipes its buffer on destruction; std::exchange moves the password out and leaves
    // that buffer empty.
    SecretText<std::wstring> out;
    out.value.reserve(static_cast<size_t>(length));
    uint32_t pick = 0;
    // One character of every chosen set, then the rest from all of them together, then a shuffle
    // so the guaranteed characters sit anywhere.
    for (std::string_view set : chosen) {
        if (!UniformBelow(random, static_cast<uint32_t>(set.size()), pick)) return {};
        out.value.push_back(static_cast<wchar_t>(set[pick]));
    }
    while (out.value.size() < static_cast<size_t>(length)) {
        if (!UniformBelow(random, static_cast<uint32_t>(all.size()), pick)) return {};
        out.value.push_back(static_cast<wchar_t>(all[pick]));
    }
    // A Fisher–Yates shuffle: position i swaps with a uniform index in [0, i].
    for (size_t i = out.value.size() - 1; i > 0; --i) {
        if (!UniformBelow(random, static_cast<uint32_t>(i + 1), pick)) return {};
        std::swap(out.value[i], out.value[pick]);
    }
    return std::exchange(out.value, {});
}

}  // namespace book
