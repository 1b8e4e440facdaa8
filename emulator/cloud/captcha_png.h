// Picture captchas: the text drawn into an RGB picture of the asked size with noise, encoded as
// a PNG file (zlib-compressed scanlines, CRC-checked chunks).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nqx::vcloud {

inline constexpr uint32_t kMinCaptchaSide = 16;
inline constexpr uint32_t kMaxCaptchaWidth = 400;
inline constexpr uint32_t kMaxCaptchaHeight = 200;

// Digits only: the client's picture box takes four characters.
std::string MakeCaptchaText(std::mt19937_64& random, size_t length = 4);
// width and height within the bounds above; empty when not.
std::vector<uint8_t> RenderCaptchaPng(const std::string& text, uint32_t width, uint32_t height,
                                      std::mt19937_64& random);

}  // namespace nqx::vcloud
