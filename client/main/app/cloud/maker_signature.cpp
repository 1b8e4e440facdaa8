/*
 * Loads the maker's public key from the "makerKey" hex string of the settings file, and wraps the
 * protocol's signature and firmware checks with the client's size bounds, mapping their results
 * onto ImageVerdict. A key that cannot be read, parsed or sized gives nullopt. The version check
 * then refuses the installer.
 */
#include "maker_signature.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "PrefstoreAPI.h"
#include "files/file_io.h"
#include "protocol/firmware_image.h"
#include "text/hex.h"

namespace {

constexpr size_t kMaxSettingFile = 1 << 20;

}  // namespace

std::optional<MakerKey> MakerKeyFromSettingFile(const std::wstring& path) {
    const auto data = nqx::files::ReadFileBounded(path, kMaxSettingFile);
    if (!data) return std::nullopt;
    const auto doc = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto it = doc.find("makerKey");
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    const auto bytes = nqx::text::FromHex(it->get<std::string>());
    // The decoded bytes must fill the key exactly; a hex string of the wrong length is refused
    // rather than padded or cut.
    if (!bytes || bytes->size() != MakerKey{}.size()) return std::nullopt;
    MakerKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

std::optional<MakerKey> ClientMakerKey() {
    return MakerKeyFromSettingFile(PrefstoreAPI::res_path(L"res\\setting.json"));
}

ImageVerdict CheckFirmwareImage(const MakerKey& key, uint8_t generation, std::span<const uint8_t> image) {
    // An image no longer than the signature cannot hold any signed content, so it is refused as
    // kSize before the protocol check runs.
    if (image.size() > kMaxFirmwareBytes || image.size() <= nqx::proto::kMakerSignatureSize)
        return ImageVerdict::kSize;
    switch (nqx::proto::CheckFirmwareImage(key, generation, image)) {
        case nqx::proto::FirmwareCheck::kOk:
            return ImageVerdict::kOk;
        case nqx::proto::FirmwareCheck::kMalformed:
            return ImageVerdict::kMalformed;
        case nqx::proto::FirmwareCheck::kBadSignature:
            return ImageVerdict::kBadSignature;
        case nqx::proto::FirmwareCheck::kWrongGeneration:
            return ImageVerdict::kWrongGeneration;
    }
    // Reached only for a result outside the four listed cases, which is then treated as malformed.
    return ImageVerdict::kMalformed;
}

ImageVerdict CheckInstaller(const MakerKey& key, std::span<const uint8_t> installer,
                            std::span<const uint8_t> signature) {
    if (installer.empty() || installer.size() > kMaxInstallerBytes) return ImageVerdict::kSize;
    if (signature.size() != nqx::proto::kMakerSignatureSize) return ImageVerdict::kMalformed;
    return nqx::proto::MakerSigned(key, installer, signature) ? ImageVerdict::kOk
                                                              : ImageVerdict::kBadSignature;
}

uint8_t GenerationOfModel(const wchar_t* model) {
    // A null or empty model gives 0, which the firmware check takes to mean any generation.
    if (!model || !*model) return 0;
    return nqx::proto::GenerationOfModel(std::wstring_view(model));
}
