// The password generator: a password of the requested length over the chosen character sets, with
// at least one character of each chosen set, every draw uniform (rejection sampling, no modulo
// bias) from the system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace book {

// The character sets, in the order the generator takes them.
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kSymbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

inline constexpr int kMinPasswordLength = 6;
inline constexpr int kMaxPasswordLength = 32;

struct CharacterSets {
    bool digits = true;
    bool lower = true;
    bool upper = true;
    bool symbols = false;
};

// Fills the buffer with random bytes; false when the source failed.
using RandomBytes = std::function<bool(void* out, size_t size)>;

// BCryptGenRandom with the system's preferred generator.
bool SystemRandomBytes(void* out, size_t size);

// A number uniform in [0, bound) (bound > 0); false when the source failed.
bool UniformBelow(const RandomBytes& random, uint32_t bound, uint32_t& value);

// The password; empty when no set is chosen, the length is outside 6 to 32, or the random source
// failed (never a weaker password).
std::wstring GeneratePassword(CharacterSets sets, int length, const RandomBytes& random = SystemRandomBytes);

}  // namespace book
