// Checks on code that the client downloads before anything starts it or hands it to the token:
// the maker's Ed25519 signature (the maker's public key is the setting "makerKey" of
// res\setting.json), size bounds and the firmware image's own layout.
//
// The firmware image and the signature are the maker's formats (skf/protocol/firmware_image.h,
// maker_signature.h); this adds the client's bounds and where its key comes from.
// Installer: the program itself; its signature (64 bytes, over all of its bytes) is published
// beside it under the same address with ".sig" appended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/maker_signature.h"

using MakerKey = nqx::proto::MakerPublicKey;

inline constexpr size_t kMaxInstallerBytes = 64u * 1024 * 1024;
inline constexpr size_t kMaxFirmwareBytes = 8u * 1024 * 1024;

// The "makerKey" setting (64 hex digits) of the settings file; nullopt when it is missing or
// malformed, and then every download is refused.
std::optional<MakerKey> MakerKeyFromSettingFile(const std::wstring& path);
// The client's own setting (res\setting.json beside the program).
std::optional<MakerKey> ClientMakerKey();

enum class ImageVerdict { kOk, kSize, kMalformed, kBadSignature, kWrongGeneration };

// generation 0: any generation (the token checks its own again).
ImageVerdict CheckFirmwareImage(const MakerKey& key, uint8_t generation, std::span<const uint8_t> image);
ImageVerdict CheckInstaller(const MakerKey& key, std::span<const uint8_t> installer,
                            std::span<const uint8_t> signature);

// The token generation a model names: 2 for models beginning with 'Q', else 1; 0 when empty.
uint8_t GenerationOfModel(const wchar_t* model);
