// Checks on code that the client downloads before anything starts it or hands it to the token:
// the maker's Ed25519 signature (the maker's public key is the setting "makerKey" of
// res\setting.json), size bounds and the firmware image's own layout.
//
// Firmware image (integers little-endian):
//   "NQXF" | u8 format 1 | u8 generation (1, or 2 for models beginning with 'Q')
//   | u16 version length v (1..32) | version (v) | u32 payload length p | payload (p)
//   | Ed25519 signature over every byte before it (64); nothing follows.
// Installer: the program itself; its signature (64 bytes, over all of its bytes) is published
// beside it under the same address with ".sig" appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

using MakerKey = std::array<uint8_t, 32>;

inline constexpr size_t kSignatureSize = 64;
inline constexpr size_t kMaxInstallerBytes = 64u * 1024 * 1024;
inline constexpr size_t kMaxFirmwareBytes = 8u * 1024 * 1024;

// The "makerKey" setting (64 hex digits) of the settings file; nullopt when it is missing or
// malformed, and then every download is refused.
std::optional<MakerKey> MakerKeyFromSettingFile(const std::wstring& path);
// The client's own setting (res\setting.json beside the program).
std::optional<MakerKey> ClientMakerKey();

bool MakerSigned(const MakerKey& key, std::span<const uint8_t> data, std::span<const uint8_t> signature);

enum class ImageVerdict { kOk, kSize, kMalformed, kBadSignature, kWrongGeneration };

// generation 0: any generation (the token checks its own again).
ImageVerdict CheckFirmwareImage(const MakerKey& key, uint8_t generation, std::span<const uint8_t> image);
ImageVerdict CheckInstaller(const MakerKey& key, std::span<const uint8_t> installer,
                            std::span<const uint8_t> signature);

// The token generation a model names: 2 for models beginning with 'Q', else 1; 0 when empty.
uint8_t GenerationOfModel(const wchar_t* model);
